/*
 * Keeps at most one media session per worker and runs each session on two detached threads, a
 * watcher and a media link, which share the session's stop flag, deadline and link status. Every
 * detached thread is counted in a process-wide counter, guarded by a mutex and a condition
 * variable, so that a program can wait for all of them before it exits. apply_session_rules passes
 * one turn to plan_session and then applies the plan in a fixed order: post the stop, stop the
 * session, close the state, move the deadline, start a new session.
 */
#include "portable/media_session.hpp"

#include <condition_variable>
#include <mutex>

#include "core/util/clock.hpp"
#include "core/util/thread.hpp"
#include "portable/portable_text.hpp"

namespace j4::portable {

void stop_media_session(std::optional<MediaSession>& session) {
  if (!session) return;
  if (session->stop) session->stop->request_stop();
  // Only the worker's handle is released here; threads holding the same flag still see it set and
  // end on it.
  session.reset();
}

namespace {

// Every change wakes all waiters, so wait_for_session_threads checks count == 0 again after each
// start and each end.
struct RunningThreads {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;

  void add(int n) {
    std::lock_guard lock(mutex);
    count += n;
    changed.notify_all();
  }
};

// Never destroyed: the threads it counts may outlive the program's statics.
RunningThreads& running_threads() {
  static auto* running = new RunningThreads;
  return *running;
}

}  // namespace

core::Status start_detached_thread(std::move_only_function<void()> body) {
  RunningThreads& running = running_threads();
  // The count goes up before the thread exists, so a body that returns at once can never bring it
  // below zero, and a waiter can never see zero while a start is under way.
  running.add(1);
  auto thread = core::start_thread("", [body = std::move(body), &running]() mutable {
    body();
    body = nullptr;  // its captures go before the thread counts as ended
    running.add(-1);
  });
  if (!thread) {
    // The spawn failed and no body will run, so the earlier add(1) is undone here.
    running.add(-1);
    return std::unexpected(std::move(thread.error()));
  }
  return {};  // the handle goes here, which detaches the thread
}

bool wait_for_session_threads(std::chrono::milliseconds limit) {
  RunningThreads& running = running_threads();
  std::unique_lock lock(running.mutex);
  // With a predicate, wait_until returns the predicate's value: true at once if no thread is
  // counted, and false if threads remain when the deadline passes.
  return running.changed.wait_until(lock, core::steady_deadline_after(limit),
                                    [&] { return running.count == 0; });
}

MediaSession start_media_session(const SessionKey& key, std::int64_t deadline_at_ms,
                                 std::uint64_t generation_snapshot, const PortableState& state,
                                 const SessionLauncher& launcher) {
  MediaSession session{
      key, make_stop_flag(), std::make_shared<SessionDeadline>(deadline_at_ms),
      std::make_shared<LinkStatus>(std::string(portable_text(PortableText::ConnectingAudio)))};

  WatchdogConfig watchdog = launcher.watchdog;
  watchdog.session_stop = session.stop;
  watchdog.deadline = session.deadline;
  watchdog.generation_at_start = generation_snapshot;

  MediaLinkConfig link = launcher.link;
  link.request_id = key.request_id;
  link.mode = key.mode;
  link.stop = session.stop;
  link.link_status = session.link_status;
  // Only a link config without a target gets the reply state copied in; the link reads the
  // console's keys from it.
  if (!link.target) link.session_state = state;

  const DetachedStarter& start =
      launcher.start_thread ? launcher.start_thread : DetachedStarter(start_detached_thread);
  core::Status started = start(
      [watchdog = std::move(watchdog)]() mutable { run_session_watcher(std::move(watchdog)); });
  // The link starts only after the watcher has started, so a failed watcher start leaves no thread
  // running at all.
  if (started) {
    started = start([link = std::move(link), run = launcher.run_link]() mutable {
      if (run) {
        run(std::move(link));
      } else {
        run_media_link(std::move(link));
      }
    });
  }
  // A watcher that already started ends when it sees this flag; the session is still returned so
  // that the next turn can end it.
  if (!started) {
    session.link_status->set(std::string(portable_message_for_error(started.error())));
    session.stop->request_stop();
  }
  return session;
}

SessionPlan apply_session_rules(PortableState& state, std::optional<MediaSession>& session,
                                const SessionTurnContext& context) {
  SessionTurn turn;
  turn.role = context.role;
  turn.accepted = context.accepted;
  // For example, snapshot 3 and now 4 count as a change; equal values do not.
  turn.generation_changed = context.generation_now != context.generation_snapshot;
  if (session)
    turn.session = RunningSession{session->key, session->stop && session->stop->is_set()};
  const SessionPlan plan = plan_session(state, turn);

  // The stop must be posted before close_state replaces the state, or request_id_value would read
  // the closed state instead of the reply's id.
  if (plan.post_stop && context.post_stop) context.post_stop(request_id_value(state));
  if (plan.stop_session) stop_media_session(session);
  if (plan.close_state) state = closed_portable_state();

  const core::Clock& clock =
      context.clock != nullptr ? *context.clock : core::SystemClock::instance();
  // For example, a monotonic reading of 50000 and an allowance of 45000 give a deadline of 95000.
  const std::int64_t deadline_at = clock.monotonic_ms() + plan.allowance_ms;
  if (plan.keep_session && session) session->deadline->set(deadline_at);
  // The start callback's result replaces the session; nullopt leaves no session running.
  if (plan.start && context.start) session = context.start(*plan.start, deadline_at, state);
  return plan;
}

}  // namespace j4::portable
