#pragma once
// Writing the X11 clipboard. X11 keeps no copy of what a program puts there:
// the program owns the CLIPBOARD selection and answers every request for it.
// So a small owner thread ("j4-clipboard") with a connection of its own takes
// the selection with the text and serves it until another client takes the
// selection over (or the display goes away). It answers TARGETS, TIMESTAMP,
// MULTIPLE, UTF8_STRING, TEXT (as UTF8_STRING) and STRING (Latin-1, see
// utf8_to_latin1 for what Latin-1 cannot hold).
//
// What stands for a flush is the hand-over to a running clipboard manager
// (SAVE_TARGETS): the manager converts the clipboard, takes it over and keeps
// the text after the owner has gone.
//
// The caller waits for the owner only so long, and once it has reported
// failure the owner never takes the clipboard: the owner asks whether the
// caller still waits before it sets the selection, and gives the selection
// back at once if the caller gave up while the server was confirming it.

#include <chrono>
#include <expected>
#include <string>

#include "core/mesh/mesh_error.hpp"

namespace j4::peer {

inline constexpr std::string_view kClipboardOwnerThreadName = "j4-clipboard";

struct XcbOwnerTimeouts {
  // Longest wait for each answer: the server's (connecting included) and the
  // clipboard manager's.
  std::chrono::milliseconds answer{2000};
  // Longest the caller waits for the owner to hold the selection. The owner's
  // set-up is five answers; a take the server is confirming at that point
  // gets one answer's time more.
  std::chrono::milliseconds take{8000};
};

// Who keeps the text after a write.
enum class ClipboardKeeper {
  // A clipboard manager answered SAVE_TARGETS with its property: it saved the
  // text and keeps it after the owner has gone.
  Manager,
  // No manager runs, or it refused (property None) or did not answer in time:
  // the text lasts while the owner thread holds the selection.
  OwnerOnly,
};

// Starts an owner thread for `text` on `display` and waits until it owns the
// selection and, when a clipboard manager runs, until the manager has
// answered (two answers' time). Fails with clipboard_no_display_server when
// the display cannot be reached, the selection is not taken in time, or the
// text is larger than one X request carries.
std::expected<ClipboardKeeper, core::mesh::MeshErrorCode> own_xcb_clipboard(
    const std::string& display, std::string text, XcbOwnerTimeouts timeouts = {});

}  // namespace j4::peer
