#pragma once
// Whether a clipboard can be reached from the mesh worker's thread: what the
// clipboard backend's probe answers and the Mesh screen shows.

#include <cstdint>
#include <string>

namespace j4::core::mesh_worker {

enum class ClipboardProbeKind : std::uint8_t {
  Available = 0,
  // A graphical session whose clipboard other programs cannot reach
  // (a Wayland session without an X display).
  Unsupported = 1,
  // No graphical session at all.
  Unavailable = 2,
};

struct ClipboardProbe {
  ClipboardProbeKind kind = ClipboardProbeKind::Unavailable;
  // Empty for Available; otherwise a mesh error code text
  // ("clipboard_unsupported_compositor", "clipboard_no_display_server").
  std::string code = "clipboard_no_display_server";

  friend bool operator==(const ClipboardProbe&, const ClipboardProbe&) = default;
};

}  // namespace j4::core::mesh_worker
