#include "account/loopback_listener.hpp"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <variant>

#include "account/callback_request_reader.hpp"
#include "account/login_log.hpp"
#include "core/net/socket_fd.hpp"

namespace j4::account {
namespace {

std::unexpected<core::Error> system_failure(std::string_view what, int error) {
  return std::unexpected(
      core::Error::message(std::generic_category().message(error)).with_context(std::string(what)));
}

bool is_loopback(const sockaddr_in& peer) { return (ntohl(peer.sin_addr.s_addr) >> 24) == 127; }

bool stop_waiting(const CallbackWait& wait) {
  return wait.cancel.is_set() || wait.clock.monotonic_ms() >= wait.deadline_ms;
}

using SteadyTime = std::chrono::steady_clock::time_point;

// The reads of one callback connection: each waits at most kCallbackIoTimeout
// for bytes, none after the connection's end, the deadline or a cancel.
CallbackReceive socket_receive(int fd, const CallbackWait& wait, SteadyTime connection_end) {
  return [fd, &wait, connection_end](char* into, std::size_t room) -> std::optional<std::size_t> {
    for (;;) {
      if (stop_waiting(wait)) return std::nullopt;
      const SteadyTime until =
          std::min(connection_end, core::steady_deadline_after(kCallbackIoTimeout));
      if (!core::net::wait_until_ready(fd, core::net::SocketDirection::Receive, until)) {
        return std::nullopt;
      }
      const ssize_t got = ::recv(fd, into, room, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return std::nullopt;
      return static_cast<std::size_t>(got);
    }
  };
}

// Each send blocks for at most kCallbackIoTimeout; none starts after the
// connection's end.
void write_all(int fd, std::string_view bytes, SteadyTime connection_end) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;  // the browser is gone or stalled: nothing to do about it
    bytes.remove_prefix(static_cast<std::size_t>(sent));
    if (std::chrono::steady_clock::now() >= connection_end) return;
  }
}

// What the owner of the connecting socket says of its request.
enum class OwnerCheck {
  Judge,    // this user's: its request is judged
  Refused,  // another user's, or no process's: closed without a reply
  Unknown,  // no owner could be found out: closed without a reply as well
};

OwnerCheck check_owner(const CallbackWait& wait, const sockaddr_in& peer,
                       const sockaddr_in& local) {
  if (!wait.owner) return OwnerCheck::Unknown;
  const SocketOwner owner = wait.owner(peer, local);
  switch (owner.answer) {
    case SocketOwner::Answer::Found:
      return owner.uid == wait.own_uid ? OwnerCheck::Judge : OwnerCheck::Refused;
    case SocketOwner::Answer::NoSuchSocket:
      // The peer is gone, yet its bytes may be queued: anyone could have sent them.
      return OwnerCheck::Refused;
    case SocketOwner::Answer::NoLookup:
      // The state is on the browser's command line, which every local user
      // can read: without an owner the request may be anyone's.
      return OwnerCheck::Unknown;
  }
  return OwnerCheck::Unknown;
}

struct Dropped {};
struct OwnerUnknown {};
struct Rejected {};
using Served = std::variant<Dropped, OwnerUnknown, Rejected, std::string, core::Error>;

Served serve(core::UniqueFd connection, const sockaddr_in& peer, const sockaddr_in& local,
             const CallbackWait& wait) {
  const SteadyTime connection_end = core::steady_deadline_after(wait.connection_budget);
  if (!is_loopback(peer)) return Dropped{};
  switch (check_owner(wait, peer, local)) {
    case OwnerCheck::Judge:
      break;
    case OwnerCheck::Refused:
      return Dropped{};
    case OwnerCheck::Unknown:
      return OwnerUnknown{};
  }
  if (!core::net::set_blocking(connection.get()) ||
      !core::net::set_socket_timeouts(connection.get(), kCallbackIoTimeout)) {
    return system_failure("setting up a callback connection", errno).error();
  }
  const std::string request = read_request(socket_receive(connection.get(), wait, connection_end));
  auto code =
      judge_callback(request, wait.state, static_cast<std::uint16_t>(ntohs(local.sin_port)));
  write_all(connection.get(), callback_reply(code.has_value(), wait.pages), connection_end);
  if (!code) return Rejected{};
  return std::move(*code);
}

}  // namespace

AcceptError classify_accept_error(int error) {
  switch (error) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINTR:
    case ECONNABORTED:
    case EPERM:  // a firewall rule refused this connection
    // Network errors already pending on the new connection (accept(2)).
    case ENETDOWN:
    case EPROTO:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return AcceptError::Retry;
    default:
      // EBADF, EINVAL, ENOTSOCK, EFAULT, EMFILE, ENFILE, ENOBUFS, ENOMEM.
      return AcceptError::Fatal;
  }
}

core::Result<LoopbackListener> LoopbackListener::bind(std::uint16_t port) {
  core::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return system_failure("creating the sign-in listener", errno);
  // A second attempt right after the first must bind while the first one's
  // connections linger in TIME_WAIT; a port someone listens on still fails.
  const int on = 1;
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
    return system_failure("setting up the sign-in listener", errno);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return system_failure("binding the sign-in listener", errno);
  }
  if (::listen(fd.get(), 16) != 0) return system_failure("listening for the sign-in", errno);
  socklen_t length = sizeof(address);
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return system_failure("reading the sign-in listener's port", errno);
  }
  return LoopbackListener(std::move(fd), ntohs(address.sin_port));
}

core::Result<std::string> LoopbackListener::wait_for_callback(const CallbackWait& wait) {
  bool said_owner_unknown = false;
  for (;;) {
    if (wait.cancel.is_set()) return core::fail_code("login_cancelled");
    if (wait.clock.monotonic_ms() >= wait.deadline_ms) {
      log::warn(kLoginLogTarget, "browser_login_timed_out");
      return core::fail_code("login_expired");
    }

    sockaddr_in peer{};
    socklen_t peer_length = sizeof(peer);
    core::UniqueFd connection(
        ::accept4(fd_.get(), reinterpret_cast<sockaddr*>(&peer), &peer_length, SOCK_CLOEXEC));
    if (!connection.valid()) {
      const int error = errno;
      if (classify_accept_error(error) == AcceptError::Fatal) {
        return system_failure("accepting the sign-in callback", error);
      }
      if (error == EAGAIN || error == EWOULDBLOCK) {
        pollfd ready{fd_.get(), POLLIN, 0};
        ::poll(&ready, 1, kAcceptPollMs);
      }
      continue;
    }

    sockaddr_in local{};
    socklen_t local_length = sizeof(local);
    if (peer_length != sizeof(peer) || peer.sin_family != AF_INET ||
        ::getsockname(connection.get(), reinterpret_cast<sockaddr*>(&local), &local_length) != 0) {
      continue;  // not an IPv4 peer we can place: closed without a reply
    }
    Served served = serve(std::move(connection), peer, local, wait);
    if (auto* code = std::get_if<std::string>(&served)) return std::move(*code);
    if (auto* error = std::get_if<core::Error>(&served)) return std::unexpected(std::move(*error));
    if (std::holds_alternative<Rejected>(served)) log_login_event("oidc_callback_rejected");
    if (std::holds_alternative<OwnerUnknown>(served) && !said_owner_unknown) {
      said_owner_unknown = true;
      log::warn(kLoginModuleLogTarget, "{}", kOwnerUnknownWarning);
    }
  }
}

}  // namespace j4::account
