#pragma once
// The clipboard as the mesh worker sees it: a probe that tells whether one is
// reachable, a read of its text with the privacy markers the source set, and
// a write. Backends: X11 over XCB (clipboard_backend_xcb.hpp); a fake for tests
// in src/testing.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/mesh/mesh_error.hpp"
#include "core/mesh_worker/clipboard_probe.hpp"

namespace j4::peer {

// The privacy markers, each the exact name of a clipboard format (an X11 target).
inline constexpr std::string_view kExcludeFromMonitorMarker =
    "ExcludeClipboardContentFromMonitorProcessing";
inline constexpr std::string_view kIncludeInHistoryMarker = "CanIncludeInClipboardHistory";
inline constexpr std::string_view kUploadToCloudMarker = "CanUploadToCloudClipboard";
// The Linux password managers' convention: this target holding "secret" asks
// clipboard monitors to keep away, as kExcludeFromMonitorMarker does.
inline constexpr std::string_view kPasswordManagerHint = "x-kde-passwordManagerHint";

inline constexpr std::string_view kClipboardTextMime = "text/plain;charset=utf-8";

struct ClipboardText {
  std::string mime = std::string(kClipboardTextMime);
  std::string text;  // valid UTF-8
  bool exclude_from_monitor = false;
  // The source's permissions; nothing when it stated none.
  std::optional<bool> can_include_in_history;
  std::optional<bool> can_upload_to_cloud;

  friend bool operator==(const ClipboardText&, const ClipboardText&) = default;
};

class ClipboardBackend {
 public:
  virtual ~ClipboardBackend() = default;
  // Whether a clipboard is reachable now. Never fails otherwise.
  virtual core::mesh_worker::ClipboardProbe probe() = 0;
  // The clipboard's text and markers. Fails with clipboard_no_display_server
  // when no clipboard is reachable, clipboard_empty when it holds no text.
  virtual std::expected<ClipboardText, core::mesh::MeshErrorCode> read_text() = 0;
  // Puts `content.text` on the clipboard (no marker is written). Fails with
  // clipboard_no_display_server.
  virtual std::expected<void, core::mesh::MeshErrorCode> write_text(
      const ClipboardText& content) = 0;
};

}  // namespace j4::peer
