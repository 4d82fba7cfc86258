#pragma once
// The rules by which a portable worker starts, keeps, replaces or ends its
// media session after each successful call, given the session state that the
// call returned. Pure: plan_session says what to do, media_session.hpp does it.
//
// In order:
//  1. Unaccepted: a request this worker run did not accept is stopped at the
//     service and the state becomes "closed". The desktop accepts only the
//     request it approved ("active" and "approved" states); the console only
//     an "active" session it redeemed.
//  2. Ended link: a running session whose stop flag is set (its link ended or
//     its watcher fired), while the state is still "active" with the same
//     mode (after the substitutions of 4) and, on the desktop, the same
//     request id, is stopped at the service; the state becomes "closed" and
//     the worker forgets its acceptance.
//  3. Generation: if the UI moved the generation on since the turn began, any
//     running session stops and no further rule applies.
//  4. Wanted: "active" with a mode other than the text "off"; a non-text
//     request id counts as "" and a non-text (or missing) mode as "off".
//  5. Keep: a running session whose stop flag is clear, with the wanted
//     request id and mode, runs on; only its deadline moves.
//  6. Replace or end: otherwise any running session stops and, when wanted,
//     a new one starts.
//  7. Deadline: now + min("remainingMs", 45000) ms, for a kept or new session.
//
// The console orders 1 and 2 the other way round (ended link first) and
// compares only the mode in 2; its acceptance, the redeemed mark, then
// follows the state: kept while "active" after a redeem, cleared otherwise.

#include <cstdint>
#include <optional>
#include <string>

#include "portable/portable_state.hpp"

namespace j4::portable {

enum class SessionRole { Host, Console };

// What a session is started for.
struct SessionKey {
  std::string request_id;
  std::string mode;
  friend bool operator==(const SessionKey&, const SessionKey&) = default;
};

// What the rules need to know of the running session.
struct RunningSession {
  SessionKey key;
  bool stopped = false;
};

struct SessionTurn {
  SessionRole role = SessionRole::Host;
  std::optional<RunningSession> session;
  // Host: host_accepts(state, approved request). Console: this run's redeemed
  // mark is set, or this turn's command was Redeem.
  bool accepted = false;
  // The generation differs from the one the turn began with.
  bool generation_changed = false;
};

// What becomes of the worker's acceptance: the desktop's approved request
// (Forget only), the console's redeemed mark.
enum class Acceptance { Keep, Forget, Remember };

struct SessionPlan {
  // POST {"op": "stop", "requestId": the state's "requestId" value, null when
  // missing}; the reply and any failure are ignored.
  bool post_stop = false;
  // The local state becomes {"state": "closed"} (after the stop was posted).
  bool close_state = false;
  Acceptance acceptance = Acceptance::Keep;
  bool stop_session = false;
  // The running session goes on; its deadline is refreshed.
  bool keep_session = false;
  // A new session to start (after the running one was stopped).
  std::optional<SessionKey> start;
  // For a kept or new session: the deadline is now plus this.
  std::int64_t allowance_ms = 0;
  friend bool operator==(const SessionPlan&, const SessionPlan&) = default;
};

// The desktop's acceptance: the state's "requestId" is a text equal to the
// request this worker run approved, which is not empty.
bool host_accepts(const PortableState& state, const std::string& approved_request);

// The rules above, applied to `state` as the call returned it.
SessionPlan plan_session(const PortableState& state, const SessionTurn& turn);

}  // namespace j4::portable
