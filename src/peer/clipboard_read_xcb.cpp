#include "peer/clipboard_read_xcb.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/util/text.hpp"
#include "peer/clipboard_conversions_xcb.hpp"
#include "peer/xcb_property_read.hpp"

namespace j4::peer {
namespace {

using core::mesh::MeshErrorCode;

struct ReadAtoms {
  xcb_atom_t clipboard, targets, utf8, text, incr, property;
};
// Marker atoms the server knows; XCB_ATOM_NONE for one no client ever named.
struct MarkerAtoms {
  xcb_atom_t exclude, history, cloud, hint;
};

class Reader {
 public:
  Reader(XcbConnection& connection, const XcbReadLimits& limits)
      : x_(connection),
        peer_(connection),
        limits_(limits),
        end_(xcb_deadline_after(limits.total_timeout)),
        window_(connection.create_window()),
        properties_{&peer_, window_, limits.answer_timeout, end_, limits.max_bytes} {}
  ~Reader() { xcb_destroy_window(x_.get(), window_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  std::expected<ClipboardText, MeshErrorCode> read() {
    if (!intern_atoms()) return failure();
    auto owner = selection_owner();
    if (!owner) return failure();
    if (*owner == XCB_WINDOW_NONE) return std::unexpected(MeshErrorCode::ClipboardEmpty);

    const auto targets = target_list();
    if (!targets) return failure();
    auto lists = [&](xcb_atom_t atom) {
      return atom != XCB_ATOM_NONE &&
             std::find(targets->begin(), targets->end(), atom) != targets->end();
    };
    ClipboardText content;
    content.exclude_from_monitor =
        lists(markers_.exclude) || (lists(markers_.hint) && hint_is_secret());
    if (lists(markers_.history)) content.can_include_in_history = false;
    if (lists(markers_.cloud)) content.can_upload_to_cloud = false;
    // An owner that answered TARGETS without a text target has no text to
    // give. One that lists TEXT or STRING alone may still give UTF8_STRING
    // (xsel does), so it is asked for that first all the same.
    if (!targets->empty() && !lists(atoms_.utf8) && !lists(XCB_ATOM_STRING) &&
        !lists(atoms_.text)) {
      return std::unexpected(MeshErrorCode::ClipboardEmpty);
    }
    auto text = text_of_owner();
    if (!text) return std::unexpected(text.error());
    content.text = std::move(*text);
    return content;
  }

 private:
  // What a step that got no answer means: no clipboard at all once the
  // connection is gone, else nothing to read.
  std::unexpected<MeshErrorCode> failure() const {
    return std::unexpected(x_.broken() ? MeshErrorCode::ClipboardNoDisplayServer
                                       : MeshErrorCode::ClipboardEmpty);
  }

  XcbDeadline answer_deadline() const {
    return std::min(xcb_deadline_after(limits_.answer_timeout), end_);
  }

  bool intern_atoms() {
    constexpr std::array<std::string_view, 6> kNames = {
        "CLIPBOARD", "TARGETS", "UTF8_STRING", "TEXT", "INCR", "J4_CLIPBOARD_READ"};
    const auto atoms = x_.intern(kNames, false, answer_deadline());
    if (atoms.size() != kNames.size()) return false;
    atoms_ = {atoms[0], atoms[1], atoms[2], atoms[3], atoms[4], atoms[5]};
    constexpr std::array<std::string_view, 4> kMarkers = {
        kExcludeFromMonitorMarker, kIncludeInHistoryMarker, kUploadToCloudMarker,
        kPasswordManagerHint};
    const auto markers = x_.intern(kMarkers, true, answer_deadline());
    if (markers.size() != kMarkers.size()) return false;
    markers_ = {markers[0], markers[1], markers[2], markers[3]};
    return true;
  }

  std::optional<xcb_window_t> selection_owner() {
    const auto cookie = xcb_get_selection_owner(x_.get(), atoms_.clipboard);
    auto reply =
        x_.wait_reply_as<xcb_get_selection_owner_reply_t>(cookie.sequence, answer_deadline());
    if (!reply) return std::nullopt;
    return reply->owner;
  }

  // Asks the owner for `target`; the property it wrote (XCB_ATOM_NONE when it
  // refused), or nothing when it did not answer in time.
  std::optional<xcb_atom_t> convert(xcb_atom_t target) {
    xcb_convert_selection(x_.get(), window_, atoms_.clipboard, target, atoms_.property,
                          XCB_CURRENT_TIME);
    const XcbDeadline deadline = answer_deadline();
    while (auto event = x_.wait_event(deadline)) {
      if (event_type(*event) != XCB_SELECTION_NOTIFY) continue;
      const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
      if (notify->requestor == window_ && notify->selection == atoms_.clipboard &&
          notify->target == target) {
        return notify->property;
      }
    }
    return std::nullopt;
  }

  // The bytes the owner wrote to `property` of the reader's window, by INCR
  // when it chose so; nothing when they did not come in time, are not of
  // format 8, or are more than the limit.
  std::optional<std::string> bytes_of(xcb_atom_t property) {
    auto value = take_property(properties_, property);
    if (!value) return std::nullopt;
    if (value->type == atoms_.incr) return take_incremental(properties_, atoms_.property);
    if (value->format != 8) return std::nullopt;
    return std::move(value->bytes);
  }

  // The bytes the owner gives for `target`; nothing when it refused, did not
  // answer, or gave more than the limit.
  std::optional<std::string> convert_bytes(xcb_atom_t target) {
    const auto property = convert(target);
    if (!property || *property == XCB_ATOM_NONE) return std::nullopt;
    return bytes_of(*property);
  }

  // The owner's text: UTF8_STRING, or STRING (Latin-1) when it refuses that.
  // An owner that does not answer in time is not asked again.
  std::expected<std::string, MeshErrorCode> text_of_owner() {
    auto property = convert(atoms_.utf8);
    if (!property) return failure();
    const bool latin1 = *property == XCB_ATOM_NONE;
    if (latin1) {
      property = convert(XCB_ATOM_STRING);
      if (!property) return failure();
      if (*property == XCB_ATOM_NONE) return std::unexpected(MeshErrorCode::ClipboardEmpty);
    }
    auto bytes = bytes_of(*property);
    if (!bytes) return failure();
    if (latin1) return latin1_to_utf8(*bytes);
    if (!core::is_valid_utf8(*bytes)) return std::unexpected(MeshErrorCode::ClipboardEmpty);
    return std::move(*bytes);
  }

  // The atoms TARGETS lists; empty when the owner refused to list them.
  std::optional<std::vector<xcb_atom_t>> target_list() {
    const auto property = convert(atoms_.targets);
    if (!property) return std::nullopt;
    if (*property == XCB_ATOM_NONE) return std::vector<xcb_atom_t>{};
    auto value = take_property(properties_, *property);
    if (!value) return std::nullopt;
    return target_atoms(*value);
  }

  bool hint_is_secret() {
    const auto hint = convert_bytes(markers_.hint);
    return hint && *hint == "secret";
  }

  XcbConnection& x_;
  XcbConnectionPeer peer_;
  const XcbReadLimits& limits_;
  const XcbDeadline end_;
  const xcb_window_t window_;
  const XcbPropertyRead properties_;
  ReadAtoms atoms_{};
  MarkerAtoms markers_{};
};

}  // namespace

std::expected<ClipboardText, MeshErrorCode> read_xcb_clipboard(XcbConnection& connection,
                                                               const XcbReadLimits& limits) {
  Reader reader(connection, limits);
  return reader.read();
}

}  // namespace j4::peer
