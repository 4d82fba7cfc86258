#pragma once
// Reading the X11 CLIPBOARD selection: its targets, the privacy markers among
// them, and its text through UTF8_STRING, or STRING (Latin-1) from an owner
// that refuses UTF8_STRING, with INCR for large texts.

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
// Fails with clipboard_empty when nobody owns the clipboard, its targets name
// no text (UTF8_STRING, STRING, TEXT), the owner refuses both UTF8_STRING and
// STRING, does not answer in time, gives UTF8_STRING that is not valid UTF-8
// or a text larger than the limit; with clipboard_no_display_server when the
// connection breaks.
std::expected<ClipboardText, core::mesh::MeshErrorCode> read_xcb_clipboard(
    XcbConnection& connection, const XcbReadLimits& limits = {});

}  // namespace j4::peer
