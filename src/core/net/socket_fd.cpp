/*
 * Thin wrappers over POSIX socket calls. They switch a descriptor to blocking mode, set and read
 * the receive and send time-outs, wait with poll against a steady-clock deadline, and close the
 * sending half while draining, bounded by time and size. Failures come back as false or nothing
 * rather than errno; wait_until_ready treats a failed socket as ready so the next read or write
 * reports it.
 */
#include "core/net/socket_fd.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>

namespace j4::core::net {

bool set_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  // Writes the flags only when O_NONBLOCK is set; an already blocking descriptor needs one call.
  return (flags & O_NONBLOCK) == 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

bool set_socket_timeouts(int fd, std::chrono::milliseconds timeout) {
  // A negative time-out is clamped to 0, which the socket takes as waiting forever. Example: 2500
  // ms gives tv_sec 2 and tv_usec 500000.
  const auto ms = timeout.count() < 0 ? 0 : timeout.count();
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  // If the receive time-out fails, the send time-out is not set at all.
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 &&
         ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

std::optional<std::chrono::milliseconds> socket_timeout(int fd, SocketDirection direction) {
  timeval tv{};
  socklen_t len = sizeof tv;
  const int option = direction == SocketDirection::Receive ? SO_RCVTIMEO : SO_SNDTIMEO;
  if (::getsockopt(fd, SOL_SOCKET, option, &tv, &len) != 0) return std::nullopt;
  // Rounded up: a time-out below a millisecond is still one.
  return std::chrono::ceil<std::chrono::milliseconds>(std::chrono::seconds(tv.tv_sec) +
                                                      std::chrono::microseconds(tv.tv_usec));
}

bool wait_until_ready(int fd, SocketDirection direction,
                      std::chrono::steady_clock::time_point deadline) {
  const short events = direction == SocketDirection::Receive ? POLLIN : POLLOUT;
  while (true) {
    // Rounded up, so that the wait never ends before the deadline.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Once the deadline is reached it returns false without polling, even if the socket is ready.
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    // Clamped to INT_MAX milliseconds because poll takes an int time-out.
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
    if (ready > 0) return true;
    // A poll error other than an interrupt counts as ready, so the caller's next call surfaces it;
    // EINTR loops and recomputes the time left.
    if (ready < 0 && errno != EINTR) return true;
  }
}

void shutdown_and_drain(int fd, std::chrono::milliseconds limit) {
  constexpr std::size_t kMaxDrained = 64 * 1024;
  // If the write side cannot be shut down, nothing is drained.
  if (::shutdown(fd, SHUT_WR) != 0) return;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::array<char, 4096> sink;
  std::size_t drained = 0;
  while (drained < kMaxDrained) {
    // Truncated to whole milliseconds, so with under 1 ms left the drain ends.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    // Poll already reported data; MSG_DONTWAIT keeps a spurious wake-up from blocking, and the
    // loop polls again.
    const ssize_t n = ::recv(fd, sink.data(), sink.size(), MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    // Zero means the peer closed; any other error also ends the drain.
    if (n <= 0) return;
    drained += static_cast<std::size_t>(n);
  }
}

}  // namespace j4::core::net
