#pragma once
// A media session: the audio link between console and desktop while the
// service reports the request active. Each worker owns at most one. A session
// runs two detached threads of its own, its watcher and its media link, which
// share with the worker only its stop flag (a one-way latch), its deadline
// and its link status text; whoever ends first sets the flag and the others
// end on it. The worker never waits for them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/util/error.hpp"
#include "core/util/json.hpp"
#include "portable/link_status.hpp"
#include "portable/media_link.hpp"
#include "portable/session_deadline.hpp"
#include "portable/session_rules.hpp"
#include "portable/session_watcher.hpp"
#include "portable/stop_flag.hpp"

namespace j4::portable {

struct MediaSession {
  SessionKey key;
  StopFlag stop;
  SharedDeadline deadline;
  SharedLinkStatus link_status;
};

// Sets the session's stop flag and lets go of it; the session is absent
// afterwards. Nothing when there is none.
void stop_media_session(std::optional<MediaSession>& session);

// Starts a detached thread running `body`. Error "thread_spawn_failed".
using DetachedStarter = std::function<core::Status(std::move_only_function<void()> body)>;

// An unnamed thread, detached at once; counted until its body has returned
// and let go of what it holds.
core::Status start_detached_thread(std::move_only_function<void()> body);

// How long a program that is ending waits for its sessions' threads.
inline constexpr std::chrono::milliseconds kSessionThreadsExitLimit{2000};

// Waits until every thread that start_detached_thread started has returned,
// at most `limit`. A program calls it after its worker has stopped and before
// it exits: a session thread still running while the process tears down its
// libraries (the X display of the presence source among them) would crash.
// False when some are still running at the limit.
bool wait_for_session_threads(std::chrono::milliseconds limit = kSessionThreadsExitLimit);

// How a worker's sessions are started: the parts of the watcher's and the
// link's configurations that are the same for every session of the worker.
struct SessionLauncher {
  // Drive binding and sources (console), worker stop flag, generation, timing.
  WatchdogConfig watchdog;
  // Role data: the listening port and host key (desktop), or the target and
  // the console's key (console).
  MediaLinkConfig link;
  DetachedStarter start_thread = start_detached_thread;
  // The link thread's body; run_media_link unless a test replaces it.
  std::function<void(MediaLinkConfig)> run_link;
};

// A new session for `key`, ending at `deadline_at_ms` (the launcher's clock)
// unless refreshed: a clear stop flag, link status "Connecting audio...", its
// watcher started with `generation_snapshot` (the value the worker's turn
// began with), then its media link. On the desktop the link gets `state`
// (for the console's "publicKey" and "consoleId"). When a thread cannot be
// started the session's stop flag is set and its link status tells it, so
// the next turn ends it as a session whose link ended.
MediaSession start_media_session(const SessionKey& key, std::int64_t deadline_at_ms,
                                 std::uint64_t generation_snapshot, const PortableState& state,
                                 const SessionLauncher& launcher);

// What apply_session_rules needs besides the state and the session.
struct SessionTurnContext {
  SessionRole role = SessionRole::Host;
  bool accepted = false;                  // as SessionTurn::accepted
  std::uint64_t generation_snapshot = 0;  // read when the turn began
  std::uint64_t generation_now = 0;       // read now
  const core::Clock* clock = nullptr;     // null: the system clock
  // POSTs the "stop" of rules 1 and 2 with the given "requestId" value.
  std::function<void(core::json::Json request_id)> post_stop;
  // Starts a session; nothing when none could be made (the console's key
  // did not parse), in which case none runs this turn.
  std::function<std::optional<MediaSession>(const SessionKey& key, std::int64_t deadline_at_ms,
                                            const PortableState& state)>
      start;
};

// Applies plan_session to the worker's adopted `state` and `session`: posts
// the stop, closes the state, stops, keeps (moving the deadline) or starts.
// Returns the plan, whose acceptance the caller applies to its own memory.
SessionPlan apply_session_rules(PortableState& state, std::optional<MediaSession>& session,
                                const SessionTurnContext& context);

}  // namespace j4::portable
