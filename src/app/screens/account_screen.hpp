#pragma once
// The Account screen (screen 0): linking this computer to the account and
// unlinking it, then the status line as a card, the diagnostics section and
// the installation block. What it shows and what a click does are in
// account/account_link.hpp and account/account_screen_view.hpp.

namespace j4::app {

class DesktopApp;

// Takes at most one outcome of the sign-in or activation thread (unless the
// mesh status shows the link), draws the screen and hands a click to
// DesktopApp::account_event.
void account_screen(DesktopApp& app);

}  // namespace j4::app
