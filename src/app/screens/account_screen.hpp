#pragma once
// The Account screen (screen 0).

namespace j4::app {

// The welcome title and the sign-in introduction.
void draw_account_screen();

}  // namespace j4::app
