#pragma once
// One XCB connection of the calling thread, with waits that give up: the
// connection's set-up, and every reply and event, are awaited only until a
// deadline, since a server or client that never answers (a stopped X server,
// a wedged owner) would otherwise stall the thread. libxcb's own waits
// (xcb_connect, xcb_wait_for_reply, the *_reply functions) have no time-out
// and are not used. Xlib is not used either: its error handlers are
// process-wide and shared with SDL's window.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace j4::peer {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;
using XcbEvent = XcbReply<xcb_generic_event_t>;

using XcbDeadline = std::chrono::steady_clock::time_point;

class XcbConnection {
 public:
  // Connects to `display` (":1", or a full display name) and completes the
  // set-up before `deadline`; nothing when no server accepts the connection
  // in time. The set-up runs on a short-lived helper thread ("j4-x-setup"),
  // since libxcb waits for its answer without a time-out: at the deadline the
  // socket is shut for reading, which ends that wait, and the helper is joined.
  static std::optional<XcbConnection> open(const std::string& display, XcbDeadline deadline);

  XcbConnection(XcbConnection&& other) noexcept;
  XcbConnection& operator=(XcbConnection&& other) noexcept;
  XcbConnection(const XcbConnection&) = delete;
  XcbConnection& operator=(const XcbConnection&) = delete;
  ~XcbConnection();

  xcb_connection_t* get() const { return connection_; }
  xcb_window_t root() const { return root_; }
  int fd() const { return xcb_get_file_descriptor(connection_); }
  // True once the connection has broken (the server went away, a protocol error).
  bool broken() const { return xcb_connection_has_error(connection_) != 0; }
  // The largest property payload one ChangeProperty request carries, in bytes
  // (BIG-REQUESTS asked for when the server has it); nothing when the server
  // did not answer before `deadline`.
  std::optional<std::size_t> max_property_bytes(XcbDeadline deadline);

  // A round trip: true once the server has answered every request sent so
  // far, false at the deadline or when the connection broke.
  bool round_trip(XcbDeadline deadline);

  // The reply to the request numbered `sequence` (a cookie's sequence), or
  // nullptr when the deadline passed first, the server answered with an error
  // or the connection broke.
  XcbReply<void> wait_reply(unsigned int sequence, XcbDeadline deadline);
  template <typename Reply>
  XcbReply<Reply> wait_reply_as(unsigned int sequence, XcbDeadline deadline) {
    return XcbReply<Reply>(static_cast<Reply*>(wait_reply(sequence, deadline).release()));
  }

  // The next event (errors of unchecked requests arrive as events with
  // response_type 0), or nullptr at the deadline or when the connection broke.
  // `also_fd`, when given, ends the wait early with nullptr once it is readable.
  XcbEvent wait_event(XcbDeadline deadline, int also_fd = -1);

  // Interns `names` in one round trip; XCB_ATOM_NONE for a name that could not
  // be had (with `only_if_exists`, one the server does not know yet). Empty on
  // time-out or a broken connection.
  std::vector<xcb_atom_t> intern(std::span<const std::string_view> names, bool only_if_exists,
                                 XcbDeadline deadline);

  // A new unmapped window that reports property changes to this connection.
  xcb_window_t create_window();

 private:
  XcbConnection(xcb_connection_t* connection, xcb_window_t root)
      : connection_(connection), root_(root) {}

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_WINDOW_NONE;
};

// Answers a selection request: `property` on the requestor holds the value, or
// XCB_ATOM_NONE refuses it.
void send_selection_notify(XcbConnection& connection, const xcb_selection_request_event_t& request,
                           xcb_atom_t property);

// A deadline `timeout` from now.
XcbDeadline xcb_deadline_after(std::chrono::milliseconds timeout);

// The type of an X event without the bit that marks sent events.
inline std::uint8_t event_type(const xcb_generic_event_t& event) {
  return event.response_type & 0x7f;
}

}  // namespace j4::peer
