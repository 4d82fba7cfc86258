/*
 * Wraps the POSIX socket calls behind the media link: an IPv4 listener, non-blocking setup,
 * reading back the bound port, a pending accept that retries only on EINTR, resolution that tries
 * literals first, and a connect bounded by poll. Failures come back as a core::Error built from
 * strerror, with a short context naming the step, and the tests compare against that context.
 * Every socket here is opened or accepted close-on-exec, and the accepted and connected ones get
 * TCP_NODELAY through disable_nagle.
 */
#include "portable/link_socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace j4::portable {
namespace {

// Takes the error code as an argument instead of reading errno. This lets callers pass EINVAL or
// ETIMEDOUT, which no call set, or the value read from SO_ERROR.
std::unexpected<core::Error> system_error(int error, std::string_view what) {
  return std::unexpected(
      core::Error::message(std::strerror(error)).with_context(std::string(what)));
}

void disable_nagle(int fd) {
  const int one = 1;
  // Only a latency setting: a socket that refuses it still works.
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

core::Result<UniqueFd> listen_tcp(std::string_view address, std::uint16_t port, int backlog) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  const std::string text(address);
  // inet_pton returns 1 only for a dotted IPv4 literal. A name such as "localhost" or an IPv6 text
  // ends here with EINVAL, under the step "reading the listening address".
  if (::inet_pton(AF_INET, text.c_str(), &addr.sin_addr) != 1) {
    return system_error(EINVAL, "reading the listening address");
  }
  // UniqueFd owns the descriptor, so each early return below closes the half-built socket.
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return system_error(errno, "opening the listening socket");
  const int one = 1;
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
    return system_error(errno, "setting up the listening socket");
  }
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return system_error(errno, "binding the listening socket");
  }
  if (::listen(fd.get(), backlog) != 0) return system_error(errno, "listening");
  return fd;
}

bool set_nonblocking(int fd) {
  // F_GETFL comes first so that O_NONBLOCK is added to the existing flags rather than replacing
  // them. A failed get (-1) short-circuits to false.
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// When listen_tcp is given port 0, the kernel picks the port at bind, and this reads the chosen
// one back.
std::optional<std::uint16_t> bound_port(int fd) {
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return std::nullopt;
  // Each family keeps the port in network order in its own struct, so it is read by family. Any
  // other family, such as a Unix socket, gives nothing.
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
  if (addr.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
  }
  return std::nullopt;
}

std::optional<UniqueFd> accept_pending(int listener) {
  for (;;) {
    // The peer's address is not asked for. On a non-blocking listener with nothing pending,
    // accept4 fails with EAGAIN, which gives nothing like any other error; only EINTR tries again.
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      disable_nagle(fd);
      return UniqueFd(fd);
    }
    if (errno != EINTR) return std::nullopt;
  }
}

std::vector<TcpAddress> resolve_tcp(std::string_view host, std::uint16_t port) {
  // The C calls below would stop at a NUL and resolve only the text before it.
  if (host.find('\0') != std::string_view::npos) return {};
  const std::string text(host);
  TcpAddress literal;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&literal.storage);
  if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    literal.length = sizeof(sockaddr_in);
    return {literal};
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&literal.storage);
  if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    literal.length = sizeof(sockaddr_in6);
    return {literal};
  }

  std::vector<TcpAddress> found;
  // An empty text is neither literal; it stops here instead of reaching getaddrinfo.
  if (text.empty()) return found;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The service is the decimal port text, so AI_NUMERICSERV rules out any service-name lookup.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  // On failure the list is not set, so the function returns before freeaddrinfo. A failed lookup
  // and an empty result both give an empty vector.
  if (::getaddrinfo(text.c_str(), service.c_str(), &hints, &list) != 0) return found;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    // An entry that would not fit sockaddr_storage is skipped rather than copied past its end.
    if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
    TcpAddress address;
    std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
    address.length = entry->ai_addrlen;
    found.push_back(address);
  }
  ::freeaddrinfo(list);
  return found;
}

core::Result<UniqueFd> connect_tcp(const TcpAddress& address, std::chrono::milliseconds timeout) {
  // Opened non-blocking so that connect returns at once and the wait below can be bounded. The
  // socket stays non-blocking for the caller.
  UniqueFd fd(::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return system_error(errno, "opening a socket");
  disable_nagle(fd.get());
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) ==
      0) {
    return fd;
  }
  // EINPROGRESS is the normal answer of a non-blocking connect, and after EINTR the connection is
  // still in progress, so both go on to the wait.
  if (errno != EINPROGRESS && errno != EINTR) return system_error(errno, "connecting");

  // The deadline is fixed once, so each turn of the loop waits only for what is left. For example,
  // with a 10 s timeout and 4 s already gone, poll gets 6000 ms.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return system_error(ETIMEDOUT, "connecting");
    pollfd entry{fd.get(), POLLOUT, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return system_error(errno, "connecting");
    // poll timed out; the loop goes back so that the deadline check decides and reports ETIMEDOUT.
    if (ready == 0) continue;
    // A writable socket means the connect finished, either way; SO_ERROR tells which, for example
    // ECONNREFUSED when nothing listens.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
      return system_error(errno, "connecting");
    }
    if (error != 0) return system_error(error, "connecting");
    return fd;
  }
}

}  // namespace j4::portable
