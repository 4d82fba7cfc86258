#pragma once
// Reading the X11 CLIPBOARD selection: its targets, the privacy markers among
// them, and its text through UTF8_STRING (with INCR for large texts).

#include <chrono>
#include <cstddef>
#include <expected>

#include "core/mesh/mesh_error.hpp"
#include "peer/clipboard_backend.hpp"
#include "peer/xcb_connection.hpp"

namespace j4::peer {

struct XcbReadLimits {
  // Longest wait for one answer of the selection's owner.
  std::chrono::milliseconds answer_timeout{2000};
  // Longest a whole read may take, however the owner paces an INCR transfer.
  std::chrono::milliseconds total_timeout{20000};
  // Largest text accepted, in bytes.
  std::size_t max_bytes = 16 * 1024 * 1024;
};

// Reads the clipboard over `connection`. exclude_from_monitor is set when the
// targets name kExcludeFromMonitorMarker, or name kPasswordManagerHint and it
// holds exactly "secret"; a listed kIncludeInHistoryMarker or
// kUploadToCloudMarker gives false (X11 has no properties to hold true), an
// unlisted one not stated.
// Fails with clipboard_empty when nobody owns the clipboard, it offers no
// UTF8_STRING, the owner does not answer in time, the text is not valid UTF-8
// or is larger than the limit; with clipboard_no_display_server when the
// connection breaks.
std::expected<ClipboardText, core::mesh::MeshErrorCode> read_xcb_clipboard(
    XcbConnection& connection, const XcbReadLimits& limits = {});

}  // namespace j4::peer
