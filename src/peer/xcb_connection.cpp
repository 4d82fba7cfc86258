#include "peer/xcb_connection.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <xcb/bigreq.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "core/util/channel.hpp"
#include "core/util/thread.hpp"
#include "peer/xcb_display_socket.hpp"

namespace j4::peer {
namespace {

constexpr std::string_view kXcbSetupThreadName = "j4-x-setup";

struct Disconnect {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using OwnedConnection = std::unique_ptr<xcb_connection_t, Disconnect>;

// Milliseconds left until `deadline`, for poll; 0 once it has passed.
int poll_timeout(XcbDeadline deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  return static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX));
}

// Waits until the connection's socket (or `also_fd`) is readable, or the
// deadline passes; false then, or when `also_fd` became readable.
bool wait_readable(int fd, XcbDeadline deadline, int also_fd = -1) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {also_fd, POLLIN, 0}};
  const nfds_t count = also_fd >= 0 ? 2 : 1;
  for (;;) {
    const bool endless = deadline == XcbDeadline::max();
    const int timeout = endless ? -1 : poll_timeout(deadline);
    const int ready = ::poll(fds, count, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    if (count == 2 && fds[1].revents != 0) return false;
    return true;
  }
}

}  // namespace

void send_selection_notify(XcbConnection& connection, const xcb_selection_request_event_t& request,
                           xcb_atom_t property) {
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request.time;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  notify.property = property;
  // SendEvent always carries 32 bytes; the notify event is shorter.
  char event[32] = {};
  std::memcpy(event, &notify, sizeof notify);
  xcb_send_event(connection.get(), 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, event);
  xcb_flush(connection.get());
}

XcbDeadline xcb_deadline_after(std::chrono::milliseconds timeout) {
  return std::chrono::steady_clock::now() + timeout;
}

std::optional<XcbConnection> XcbConnection::open(const std::string& display, XcbDeadline deadline) {
  auto socket = connect_xcb_display(display, deadline);
  if (!socket) return std::nullopt;
  auto credential = XcbCredential::find(*socket);
  // libxcb takes a copy of the descriptor and closes it itself; ours stays
  // open until the helper is joined, so the shutdown below never meets a
  // number the system has given to another file meanwhile.
  core::UniqueFd for_xcb(::fcntl(socket->fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!for_xcb.valid()) return std::nullopt;
  auto [connected_tx, connected_rx] = core::make_channel<OwnedConnection>();
  auto helper = core::start_thread(
      kXcbSetupThreadName, [fd = std::move(for_xcb), credential = std::move(credential),
                            connected = std::move(connected_tx)]() mutable {
        xcb_auth_info_t* auth = credential ? credential->info() : nullptr;
        connected.send(OwnedConnection(xcb_connect_to_fd(fd.release(), auth)));
      });
  if (!helper) return std::nullopt;
  auto connected = connected_rx.recv_until(deadline);
  if (!connected) {
    // Reading only: a set-up request libxcb has still to write goes out
    // unharmed (a shut write side would raise SIGPIPE), and its wait for the
    // answer ends at once with end-of-file.
    ::shutdown(socket->fd.get(), SHUT_RD);
    helper->join();
    return std::nullopt;  // a connection made at the last moment goes with the channel
  }
  helper->join();
  xcb_connection_t* connection = connected->release();
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return std::nullopt;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < socket->screen && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) {
    xcb_disconnect(connection);
    return std::nullopt;
  }
  return XcbConnection(connection, screens.data->root);
}

XcbConnection::XcbConnection(XcbConnection&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)), root_(other.root_) {}

XcbConnection& XcbConnection::operator=(XcbConnection&& other) noexcept {
  if (this != &other) {
    if (connection_ != nullptr) xcb_disconnect(connection_);
    connection_ = std::exchange(other.connection_, nullptr);
    root_ = other.root_;
  }
  return *this;
}

XcbConnection::~XcbConnection() {
  if (connection_ != nullptr) xcb_disconnect(connection_);
}

std::optional<std::size_t> XcbConnection::max_property_bytes(XcbDeadline deadline) {
  // xcb_get_maximum_request_length waits for two answers without a time-out:
  // the extension query, then BIG-REQUESTS' enable. Each is asked for ahead
  // and awaited with a round trip; once answered, libxcb holds it and no
  // longer waits (a large request later asks libxcb for the same figure).
  xcb_prefetch_extension_data(connection_, &xcb_big_requests_id);
  if (!round_trip(deadline)) return std::nullopt;
  xcb_prefetch_maximum_request_length(connection_);
  if (!round_trip(deadline)) return std::nullopt;
  // In 4-byte units; ChangeProperty's head is 24 bytes (28 as a big request).
  const std::size_t request = std::size_t{xcb_get_maximum_request_length(connection_)} * 4;
  return request > 28 ? request - 28 : 0;
}

bool XcbConnection::round_trip(XcbDeadline deadline) {
  const auto cookie = xcb_get_input_focus(connection_);
  return wait_reply(cookie.sequence, deadline) != nullptr;
}

XcbReply<void> XcbConnection::wait_reply(unsigned int sequence, XcbDeadline deadline) {
  xcb_flush(connection_);
  for (;;) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (xcb_poll_for_reply(connection_, sequence, &reply, &error) != 0) {
      std::free(error);
      if (error != nullptr) {
        std::free(reply);
        return nullptr;
      }
      return XcbReply<void>(reply);  // nullptr when the connection broke
    }
    if (broken() || !wait_readable(fd(), deadline)) return nullptr;
  }
}

XcbEvent XcbConnection::wait_event(XcbDeadline deadline, int also_fd) {
  xcb_flush(connection_);
  for (;;) {
    if (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) return XcbEvent(event);
    if (broken() || !wait_readable(fd(), deadline, also_fd)) return nullptr;
  }
}

std::vector<xcb_atom_t> XcbConnection::intern(std::span<const std::string_view> names,
                                              bool only_if_exists, XcbDeadline deadline) {
  std::vector<xcb_intern_atom_cookie_t> cookies;
  cookies.reserve(names.size());
  for (std::string_view name : names) {
    cookies.push_back(xcb_intern_atom(connection_, only_if_exists ? 1 : 0,
                                      static_cast<std::uint16_t>(name.size()), name.data()));
  }
  std::vector<xcb_atom_t> atoms;
  atoms.reserve(names.size());
  for (const auto& cookie : cookies) {
    auto reply = wait_reply_as<xcb_intern_atom_reply_t>(cookie.sequence, deadline);
    if (!reply) {
      if (broken() || std::chrono::steady_clock::now() >= deadline) return {};
      atoms.push_back(XCB_ATOM_NONE);
      continue;
    }
    atoms.push_back(reply->atom);
  }
  return atoms;
}

xcb_window_t XcbConnection::create_window() {
  const xcb_window_t window = xcb_generate_id(connection_);
  const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
  return window;
}

}  // namespace j4::peer
