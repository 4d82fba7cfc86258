#pragma once
// The TCP side of the media link: a non-blocking listener for the desktop,
// name resolution and a connect with a time-out for the console. Sockets are
// close-on-exec and have Nagle's delay off, since audio goes out in small
// frames every few milliseconds.

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/util/error.hpp"
#include "core/util/unique_fd.hpp"

namespace j4::portable {

using core::UniqueFd;

// Binds a TCP listener to the IPv4 address literal `address` and `port`
// (SO_REUSEADDR, so a session's listener can follow the previous one's at
// once) and listens with `backlog`. Error: the system's description.
core::Result<UniqueFd> listen_tcp(std::string_view address, std::uint16_t port, int backlog);

// Sets O_NONBLOCK; false when the descriptor refuses.
bool set_nonblocking(int fd);

// The port a socket is bound to; nothing on failure.
std::optional<std::uint16_t> bound_port(int fd);

// Takes one pending connection from a non-blocking listener; nothing when none
// is pending or the accept fails.
std::optional<UniqueFd> accept_pending(int listener);

struct TcpAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// The addresses of `host` with `port`: an IPv4 or IPv6 literal as it stands,
// a name through the resolver. Empty when there are none, and for a host that
// holds a NUL byte.
std::vector<TcpAddress> resolve_tcp(std::string_view host, std::uint16_t port);

// Connects to `address`, waiting at most `timeout`. The socket comes back
// non-blocking. Error: the system's description (a time-out included).
core::Result<UniqueFd> connect_tcp(const TcpAddress& address, std::chrono::milliseconds timeout);

}  // namespace j4::portable
