#include "portable/media_session.hpp"

#include "core/util/thread.hpp"
#include "portable/portable_text.hpp"

namespace j4::portable {

void stop_media_session(std::optional<MediaSession>& session) {
  if (!session) return;
  if (session->stop) session->stop->store(true);
  session.reset();
}

core::Status start_detached_thread(std::move_only_function<void()> body) {
  auto thread = core::start_thread("", std::move(body));
  if (!thread) return std::unexpected(std::move(thread.error()));
  return {};  // the handle goes here, which detaches the thread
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
  if (!link.target) link.session_state = state;

  const DetachedStarter& start =
      launcher.start_thread ? launcher.start_thread : DetachedStarter(start_detached_thread);
  core::Status started = start(
      [watchdog = std::move(watchdog)]() mutable { run_session_watcher(std::move(watchdog)); });
  if (started) {
    started = start([link = std::move(link), run = launcher.run_link]() mutable {
      if (run) {
        run(std::move(link));
      } else {
        run_media_link(std::move(link));
      }
    });
  }
  if (!started) {
    session.link_status->set(std::string(portable_message_for_error(started.error())));
    session.stop->store(true);
  }
  return session;
}

SessionPlan apply_session_rules(PortableState& state, std::optional<MediaSession>& session,
                                const SessionTurnContext& context) {
  SessionTurn turn;
  turn.role = context.role;
  turn.accepted = context.accepted;
  turn.generation_changed = context.generation_now != context.generation_snapshot;
  if (session) turn.session = RunningSession{session->key, session->stop && session->stop->load()};
  const SessionPlan plan = plan_session(state, turn);

  if (plan.post_stop && context.post_stop) context.post_stop(request_id_value(state));
  if (plan.stop_session) stop_media_session(session);
  if (plan.close_state) state = closed_portable_state();

  const core::Clock& clock =
      context.clock != nullptr ? *context.clock : core::SystemClock::instance();
  const std::int64_t deadline_at = clock.monotonic_ms() + plan.allowance_ms;
  if (plan.keep_session && session) session->deadline->set(deadline_at);
  if (plan.start && context.start) session = context.start(*plan.start, deadline_at, state);
  return plan;
}

}  // namespace j4::portable
