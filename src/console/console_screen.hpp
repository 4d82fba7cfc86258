#pragma once
// The console's one screen, drawn every frame from ConsoleApp. What it shows
// below the heading, the introduction and the message card, by "state":
//
//   "idle", "closed"       the request button (off once the worker ended)
//   "pending", "approved"  the hint, the masked code field, the redeem button;
//                          the stop button
//   "active"               the success card, the three directions, the
//                          reverse button, the link status, the streaming
//                          notice; the stop button
//   anything else          the stop button
//
// The start-error form shows only the danger card and the footer.

#include <string>
#include <string_view>

#include "console/console_app.hpp"
#include "portable/portable_state.hpp"

namespace j4::console {

// True when `code` is exactly 8 bytes, each an ASCII digit (nothing trimmed).
bool code_ready(std::string_view code);

// Whether the state lets the console take `mode`: "off" always; "receive"
// with "allowReceive" true; "transmit" with "allowTransmit" true.
bool mode_allowed(const portable::PortableState& state, std::string_view mode);

// Where the reverse button goes: "receive" from "transmit", "transmit" from
// "receive"; from any other mode "receive" when it is allowed, else
// "transmit".
std::string reverse_target(const portable::PortableState& state);

// One button with the reverse-direction text, at least 30 x 30, drawn
// disabled unless `enabled`; true on the frame it is clicked.
bool reverse_direction_button(bool enabled);

// The footer of both forms: a separator, the console's version line and the
// notice that the console never updates.
void console_footer();

// The content of the central panel for `app`'s form; clicks become commands.
void console_screen(ConsoleApp& app);

// The drawing step: the theme, then one central panel with console_screen.
void console_layout(ConsoleApp& app);

}  // namespace j4::console
