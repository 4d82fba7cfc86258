#pragma once
// Reading what other X clients write into window properties: a property read
// whole in chunks, an INCR transfer chunk by chunk, and the atoms of a TARGETS
// answer. The X requests go through XcbPropertyPeer, so that the reading of
// what a selection owner writes is tested and fuzzed without an X server.

#include <xcb/xcb.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "peer/xcb_connection.hpp"

namespace j4::peer {

// One GetProperty answer.
struct XcbPropertyReply {
  xcb_atom_t type = XCB_ATOM_NONE;
  std::uint8_t format = 0;
  std::uint32_t bytes_after = 0;  // what the property holds past this answer
  std::string value;
};

// What the property readers ask of the X server, one request at a time.
class XcbPropertyPeer {
 public:
  virtual ~XcbPropertyPeer() = default;
  // GetProperty of `property` on `window` from `offset` (in 4-byte units), at
  // most `length` units, of any type; nothing when no answer came before
  // `deadline` (or the server answered with an error, or the connection broke).
  virtual std::optional<XcbPropertyReply> get_property(xcb_window_t window, xcb_atom_t property,
                                                       std::uint32_t offset, std::uint32_t length,
                                                       XcbDeadline deadline) = 0;
  virtual void delete_property(xcb_window_t window, xcb_atom_t property) = 0;
  // Waits until `property` of `window` is given a new value (PropertyNotify);
  // false at the deadline or when the connection broke. Other events go.
  virtual bool wait_new_value(xcb_window_t window, xcb_atom_t property, XcbDeadline deadline) = 0;
  virtual XcbDeadline now() const = 0;
};

// The X server over one connection.
class XcbConnectionPeer final : public XcbPropertyPeer {
 public:
  explicit XcbConnectionPeer(XcbConnection& connection) : x_(connection) {}
  std::optional<XcbPropertyReply> get_property(xcb_window_t window, xcb_atom_t property,
                                               std::uint32_t offset, std::uint32_t length,
                                               XcbDeadline deadline) override;
  void delete_property(xcb_window_t window, xcb_atom_t property) override;
  bool wait_new_value(xcb_window_t window, xcb_atom_t property, XcbDeadline deadline) override;
  XcbDeadline now() const override { return std::chrono::steady_clock::now(); }

 private:
  XcbConnection& x_;
};

struct XcbPropertyValue {
  xcb_atom_t type = XCB_ATOM_NONE;
  std::uint8_t format = 0;
  std::string bytes;
};

// How one read of a window's properties is bounded.
struct XcbPropertyRead {
  XcbPropertyPeer* peer = nullptr;
  xcb_window_t window = XCB_WINDOW_NONE;
  // The longest wait for one answer of the server or one chunk of the owner.
  std::chrono::milliseconds answer_timeout{2000};
  // When the whole read gives up, however the answers are paced.
  XcbDeadline end{};
  // The most bytes one property, or one INCR transfer, may bring.
  std::size_t max_bytes = 0;
};

// Units asked for in one GetProperty: 1 MiB.
inline constexpr std::uint32_t kPropertyChunkUnits = 256 * 1024;

// The whole `property` of the window, read in chunks, then deleted. Nothing
// when an answer did not come in time (each within answer_timeout, none after
// `end`), the bytes pass max_bytes, or an answer that is not the last one
// breaks off inside a 4-byte unit (no server gives that; it could not go on).
std::optional<XcbPropertyValue> take_property(const XcbPropertyRead& read, xcb_atom_t property);

// An INCR transfer into `property`: the chunks the owner writes each time the
// reader has deleted the previous one, up to an empty one. Nothing when a
// chunk does not come in time (within answer_timeout, and the whole transfer
// ends at `end` however the owner paces it, a byte at a time included), a
// chunk cannot be read, or the text passes max_bytes.
std::optional<std::string> take_incremental(const XcbPropertyRead& read, xcb_atom_t property);

// The atoms of a TARGETS answer: its whole 32-bit items; none for another format.
std::vector<xcb_atom_t> target_atoms(const XcbPropertyValue& value);

}  // namespace j4::peer
