#pragma once
// The sign-in's loopback listener on 127.0.0.1: it waits for the browser's
// callback, answers every request with the accepted or the rejected page, and
// hands over the code of the first request that passes every check.
//
//   auto listener = LoopbackListener::bind(47682);
//   ... open the browser at an address naming listener->port() ...
//   auto code = listener->wait_for_callback(wait);
//
// A rejected request never ends the wait; only a cancel, the deadline or a
// failure of the listener itself do. The listener is closed with the object.

#include <netinet/in.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "account/callback_request.hpp"
#include "account/socket_owner.hpp"
#include "core/util/clock.hpp"
#include "core/util/error.hpp"
#include "core/util/stop_signal.hpp"
#include "core/util/unique_fd.hpp"

namespace j4::account {

// How often the listener looks at the cancel flag and the clock while no
// connection is waiting, in milliseconds.
inline constexpr int kAcceptPollMs = 50;
// How long a read on one callback connection waits for more of the request,
// and a send for room.
inline constexpr std::chrono::milliseconds kCallbackIoTimeout{1000};
// How long one callback connection may take from its accept to its reply,
// however it paces its bytes: the listener serves one connection at a time.
inline constexpr std::chrono::milliseconds kCallbackConnectionBudget{3000};

// The warning logged, once per wait, when a connection is closed because its
// owner could not be found out.
inline constexpr std::string_view kOwnerUnknownWarning =
    "sign-in callback refused: its sender cannot be told, as neither the socket diagnostics "
    "(netlink) nor /proc/net/tcp answered";

// What an accept error says: a failure of the one incoming connection (wait
// for the next), or of the listener itself (give up).
enum class AcceptError { Retry, Fatal };
AcceptError classify_accept_error(int error);

struct CallbackWait {
  std::string state{};           // the attempt's
  CallbackPages pages{};         // what the browser is shown
  const core::Clock& clock;      // its monotonic time measures the deadline
  std::int64_t deadline_ms = 0;  // on that clock
  const core::StopSignal& cancel;
  // Who owns the connecting socket. Only a connection of `own_uid` has its
  // request judged. One of another user, one whose socket the system does not
  // know (reset before the accept, its bytes already queued), and one whose
  // owner cannot be found out at all (neither lookup answers, or no lookup is
  // given) are closed without a reply.
  SocketOwnerLookup owner = tcp_socket_owner;
  uid_t own_uid = ::getuid();
  // A request that has not fully arrived within this time after its accept
  // is judged on what did (real time, not `clock`).
  std::chrono::milliseconds connection_budget = kCallbackConnectionBudget;
};

class LoopbackListener {
 public:
  // Listens on 127.0.0.1:`port` (0: a free port the system picks) with
  // SO_REUSEADDR, non-blocking and close-on-exec. Fails with the system's
  // description, at once when someone else listens on the port.
  static core::Result<LoopbackListener> bind(std::uint16_t port);

  // The port bound.
  std::uint16_t port() const { return port_; }

  // Serves connections until one brings an accepted callback and returns its
  // code. Fails with "login_cancelled" once the cancel flag is set,
  // "login_expired" once the deadline has passed (after logging the warning
  // "browser_login_timed_out"), or the system's description of an accept
  // error of the listener itself or of a connection whose time-outs cannot be
  // set. Logs "oidc_callback_rejected" for each rejected request, and
  // kOwnerUnknownWarning (target kLoginModuleLogTarget) at the first
  // connection whose owner cannot be found out.
  core::Result<std::string> wait_for_callback(const CallbackWait& wait);

 private:
  LoopbackListener(core::UniqueFd fd, std::uint16_t port) : fd_(std::move(fd)), port_(port) {}

  core::UniqueFd fd_;
  std::uint16_t port_ = 0;
};

}  // namespace j4::account
