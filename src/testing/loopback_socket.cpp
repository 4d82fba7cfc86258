#include "testing/loopback_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "testing/setup_failure.hpp"

namespace j4::testing {

Fd bind_loopback(int backlog, int& port) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) setup_failed("creating a socket");
  const int one = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, and getsockname below reads which one it chose.
  address.sin_port = 0;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    setup_failed("binding a socket to 127.0.0.1");
  }
  // A negative backlog skips listen and leaves the socket merely bound, which is how ReservedPort
  // holds a port without accepting connections.
  if (backlog >= 0 && ::listen(fd.get(), backlog) != 0) setup_failed("listening on 127.0.0.1");
  socklen_t length = sizeof address;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    setup_failed("reading a socket's port");
  }
  port = ntohs(address.sin_port);
  return fd;
}

Fd connect_to(const std::string& host, int port) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family = AF_INET;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  // The host is tried as IPv4, then as IPv6; a host name such as "localhost" matches neither and
  // yields an invalid Fd without any lookup.
  if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v4;
  } else if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    family = AF_INET6;
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v6;
  } else {
    return Fd();
  }
  Fd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return Fd();
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0) return Fd();
  return fd;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE, so it
    // shows up here as false.
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    // A zero-byte send also counts as failure, so the loop cannot spin without making progress.
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

WaitResult wait_readable(int fd, const std::atomic<bool>& stop, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  while (!stop.load()) {
    pollfd entry{fd, POLLIN, 0};
    // The 20 ms slice bounds how long a set stop flag goes unnoticed; with a 2000 ms time-out the
    // loop runs about 100 slices before returning TimedOut.
    const int ready = ::poll(&entry, 1, 20);
    if (ready > 0) return WaitResult::Ready;
    if (ready < 0 && errno != EINTR) return WaitResult::Ready;  // let the read report it
    if (timeout.count() >= 0 && Clock::now() - start >= timeout) return WaitResult::TimedOut;
  }
  return WaitResult::Stopped;
}

std::string read_http_head(int fd, const std::atomic<bool>& stop, std::size_t limit) {
  std::string data;
  char buffer[4096];
  while (data.find("\r\n\r\n") == std::string::npos) {
    // The limit is checked only between reads, so a head found by the last read can exceed it by
    // up to one 4096-byte buffer.
    if (data.size() >= limit) return {};
    if (wait_readable(fd, stop) != WaitResult::Ready) return {};
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    // A closed peer and a failed read both give the empty result, just as a time-out or stop does.
    if (got <= 0) return {};
    data.append(buffer, static_cast<std::size_t>(got));
  }
  return data;
}

}  // namespace j4::testing
