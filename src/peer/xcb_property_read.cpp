/*
 * Implements the property reads in two layers. XcbConnectionPeer turns each request into a call on
 * the shared XcbConnection, and the free functions drive any XcbPropertyPeer through it.
 * take_property asks for kPropertyChunkUnits at a time from an offset it moves on by the units
 * received, and deletes the property only after the last chunk. take_incremental waits for each
 * new value and reads it with take_property; that delete is what lets the owner write the next
 * chunk. Every wait is bounded by answer_deadline.
 */
#include "peer/xcb_property_read.hpp"

#include <algorithm>
#include <cstring>

namespace j4::peer {
namespace {

// The minimum keeps any single wait from running past `end`: with now at 19 s, a 2 s
// answer_timeout and end at 20 s, the wait ends at 20 s, not 21 s.
XcbDeadline answer_deadline(const XcbPropertyRead& read) {
  return std::min(read.peer->now() + read.answer_timeout, read.end);
}

}  // namespace

std::optional<XcbPropertyReply> XcbConnectionPeer::get_property(xcb_window_t window,
                                                                xcb_atom_t property,
                                                                std::uint32_t offset,
                                                                std::uint32_t length,
                                                                XcbDeadline deadline) {
  // The delete flag is 0, so the server keeps the property; take_property deletes it itself once
  // the whole value has been read.
  const auto cookie =
      xcb_get_property(x_.get(), 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, offset, length);
  auto reply = x_.wait_reply_as<xcb_get_property_reply_t>(cookie.sequence, deadline);
  if (!reply) return std::nullopt;
  XcbPropertyReply out;
  out.type = reply->type;
  out.format = reply->format;
  out.bytes_after = reply->bytes_after;
  // The value's length in bytes; zero or less leaves `value` empty.
  const int bytes = xcb_get_property_value_length(reply.get());
  if (bytes > 0) {
    out.value.assign(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     static_cast<std::size_t>(bytes));
  }
  return out;
}

void XcbConnectionPeer::delete_property(xcb_window_t window, xcb_atom_t property) {
  xcb_delete_property(x_.get(), window, property);
  // Flushed at once because no reply follows that would push the request out, and in an INCR
  // transfer this delete is what the owner waits for before writing the next chunk.
  xcb_flush(x_.get());
}

bool XcbConnectionPeer::wait_new_value(xcb_window_t window, xcb_atom_t property,
                                       XcbDeadline deadline) {
  // The Delete-state notify that our own delete causes is skipped here too, because only NEW_VALUE
  // on the same window and atom counts.
  while (auto event = x_.wait_event(deadline)) {
    if (event_type(*event) != XCB_PROPERTY_NOTIFY) continue;
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
    if (notify->window == window && notify->atom == property &&
        notify->state == XCB_PROPERTY_NEW_VALUE) {
      return true;
    }
  }
  return false;
}

std::optional<XcbPropertyValue> take_property(const XcbPropertyRead& read, xcb_atom_t property) {
  XcbPropertyValue value;
  std::uint32_t offset = 0;
  // `offset` counts 4-byte units. For example, "abcd" with 3 bytes after appends 4 bytes and moves
  // offset to 1; "efg" then comes with 0 after and ends the loop.
  for (;;) {
    auto reply = read.peer->get_property(read.window, property, offset, kPropertyChunkUnits,
                                         answer_deadline(read));
    if (!reply) return std::nullopt;
    value.type = reply->type;
    value.format = reply->format;
    // Compared as the room left rather than as a sum, so nothing can overflow; value.bytes never
    // passes max_bytes, so the subtraction cannot wrap.
    if (reply->value.size() > read.max_bytes - value.bytes.size()) return std::nullopt;
    value.bytes += reply->value;
    // An empty answer also ends the loop, so a reply that claims bytes after but carries none
    // cannot make it ask again forever.
    if (reply->bytes_after == 0 || reply->value.empty()) break;
    if (reply->value.size() % 4 != 0) return std::nullopt;
    offset += static_cast<std::uint32_t>(reply->value.size() / 4);
  }
  // Reached only after a complete read; every failure returns before this, so the property stays.
  read.peer->delete_property(read.window, property);
  return value;
}

std::optional<std::string> take_incremental(const XcbPropertyRead& read, xcb_atom_t property) {
  std::string text;
  for (;;) {
    // Each chunk gets a fresh answer_timeout counted from when its wait starts, but never beyond
    // read.end.
    if (!read.peer->wait_new_value(read.window, property, answer_deadline(read))) {
      return std::nullopt;
    }
    auto chunk = take_property(read, property);
    if (!chunk) return std::nullopt;
    // The empty chunk closes the transfer; take_property has already deleted it.
    if (chunk->bytes.empty()) return text;
    if (chunk->bytes.size() > read.max_bytes - text.size()) return std::nullopt;
    text += chunk->bytes;
  }
}

std::vector<xcb_atom_t> target_atoms(const XcbPropertyValue& value) {
  if (value.format != 32) return {};
  // Only whole atoms are kept: 14 bytes give 3 atoms, and the 2 trailing bytes are dropped.
  std::vector<xcb_atom_t> atoms(value.bytes.size() / sizeof(xcb_atom_t));
  // Guarded so that memcpy is never given the data pointer of an empty vector.
  if (!atoms.empty())
    std::memcpy(atoms.data(), value.bytes.data(), atoms.size() * sizeof(xcb_atom_t));
  return atoms;
}

}  // namespace j4::peer
