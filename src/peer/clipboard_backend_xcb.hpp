#pragma once
// The clipboard of the X11 display named by DISPLAY, over XCB connections of
// the calling thread's own (and of the owner thread's, for writes). SDL's
// clipboard serves only the UI thread, and Xlib's error handlers are shared
// with SDL's window: neither serves the mesh worker.

#include <chrono>
#include <memory>

#include "core/util/env.hpp"
#include "peer/clipboard_backend.hpp"
#include "peer/clipboard_read_xcb.hpp"

namespace j4::peer {

struct XcbClipboardOptions {
  XcbReadLimits read;
  // Longest wait for each step of a write (a write waits four for the
  // selection to be taken), and for the whole probe, connecting included.
  // A read connects within read.answer_timeout.
  std::chrono::milliseconds answer_timeout{2000};
};

// Every operation reads DISPLAY (and WAYLAND_DISPLAY) from `env` anew and
// opens a connection of its own, so a display that comes or goes is seen.
// probe: kind 0 when a server answers one GetSelectionOwner in time; kind 1
// "clipboard_unsupported_compositor" without DISPLAY but with WAYLAND_DISPLAY
// (a background client cannot read the Wayland clipboard); kind 2
// "clipboard_no_display_server" otherwise.
std::unique_ptr<ClipboardBackend> make_xcb_clipboard_backend(core::EnvLookup env,
                                                             XcbClipboardOptions options = {});

}  // namespace j4::peer
