#pragma once
// Writing the X11 clipboard. X11 keeps no copy of what a program puts there:
// the program owns the CLIPBOARD selection and answers every request for it.
// So a small owner thread ("j4-clipboard") with a connection of its own takes
// the selection with the text and serves TARGETS, TIMESTAMP and UTF8_STRING
// until another client takes the selection over (or the display goes away).
// What stands for a flush is the hand-over to a running clipboard manager
// (SAVE_TARGETS), which keeps the text after the owner has gone.

#include <chrono>
#include <expected>
#include <string>

#include "core/mesh/mesh_error.hpp"

namespace j4::peer {

inline constexpr std::string_view kClipboardOwnerThreadName = "j4-clipboard";

// Starts an owner thread for `text` on `display` and waits until it owns the
// selection and, when a clipboard manager runs, until the manager has saved
// the text (at most `timeout` for each). Fails with clipboard_no_display_server
// when the display cannot be reached, the selection cannot be taken, or the
// text is larger than one X request carries. A manager that does not answer
// in time is not a failure: the owner keeps serving the text.
std::expected<void, core::mesh::MeshErrorCode> own_xcb_clipboard(const std::string& display,
                                                                 std::string text,
                                                                 std::chrono::milliseconds timeout);

}  // namespace j4::peer
