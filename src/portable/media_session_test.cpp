/*
 * Tests how sessions are started and how one turn's rules are applied. RecordingLauncher keeps
 * each thread body instead of running it, and replaces the link's body with one that records its
 * config, so a test can run the bodies by hand and inspect what they received.
 * MediaSessionTest::turn drives apply_session_rules the way a desktop worker does, using a manual
 * clock and recording every posted stop. The last two tests use real detached threads.
 */
#include "portable/media_session.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "portable/audio_test_support.hpp"
#include "portable/portable_text.hpp"
#include "testing/portable_texts.hpp"

namespace j4::portable {
namespace {

using core::json::Json;
using namespace std::chrono_literals;

using j4::testing::text;

// A launcher whose threads are kept, not run, so that the test sees what each
// session's threads were given.
struct RecordingLauncher {
  // Bodies are kept in start order: index 0 is the watcher and index 1 is the link, because
  // start_media_session starts the watcher first.
  std::vector<std::move_only_function<void()>> bodies;
  std::vector<WatchdogConfig> watchers;
  std::vector<MediaLinkConfig> links;
  // This is compared with the number of bodies before each push, so 0 fails the watcher's start
  // and 1 fails the link's.
  int fail_at = -1;  // the start that fails (0: the first)
  SessionLauncher launcher;

  RecordingLauncher() {
    launcher.watchdog.worker_stop = make_stop_flag();
    launcher.watchdog.generation = make_generation();
    launcher.link.listen_port = 47877;
    // The lambda captures this, so a copied launcher (as in the generation test) still records
    // into this object.
    launcher.start_thread = [this](std::move_only_function<void()> body) -> core::Status {
      if (static_cast<int>(bodies.size()) == fail_at) return core::fail_code("thread_spawn_failed");
      bodies.push_back(std::move(body));
      return {};
    };
    // Running a recorded link body only stores its config; no real link is opened.
    launcher.run_link = [this](MediaLinkConfig config) { links.push_back(std::move(config)); };
  }
};

class MediaSessionTest : public ::testing::Test {
 protected:
  // Language is set to English so that the text() comparisons below match.
  void SetUp() override { settle_process_language(PortableLanguage::EnUs); }

  // One turn's rules on `reply`, as a desktop worker applies them.
  SessionPlan turn(Json reply, bool accepted = true, std::uint64_t snapshot = 3,
                   std::uint64_t now = 3) {
    // The reply becomes the state that apply_session_rules reads and may replace with the closed
    // state.
    state = std::move(reply);
    SessionTurnContext context;
    context.role = SessionRole::Host;
    context.accepted = accepted;
    context.generation_snapshot = snapshot;
    context.generation_now = now;
    context.clock = &clock;
    context.post_stop = [this](Json request_id) { stops.push_back(std::move(request_id)); };
    // The start callback passes this turn's snapshot, as a worker does, rather than the current
    // generation.
    context.start = [this, snapshot](const SessionKey& key, std::int64_t deadline,
                                     const PortableState& at) -> std::optional<MediaSession> {
      return start_media_session(key, deadline, snapshot, at, recording.launcher);
    };
    return apply_session_rules(state, session, context);
  }

  // The assertions below depend on this clock's monotonic reading being 50000.
  core::ManualClock clock{0, 50'000};
  RecordingLauncher recording;
  Json state;
  std::optional<MediaSession> session;
  std::vector<Json> stops;
};

Json active_state(const char* request_id, const char* mode, std::int64_t remaining = 120'000) {
  return {{"state", "active"},        {"requestId", request_id},  {"mode", mode},
          {"remainingMs", remaining}, {"publicKey", "ed25519:k"}, {"consoleId", "c-1"}};
}

TEST_F(MediaSessionTest, AStartedSessionGivesItsThreadsItsOwnValues) {
  turn(active_state("r-1", "receive"), true, 3, 3);
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->key, (SessionKey{"r-1", "receive"}));
  EXPECT_FALSE(session->stop->is_set());
  // With remainingMs at 120000, the plan's allowance is 45000, so the deadline is 50000 + 45000 =
  // 95000.
  EXPECT_EQ(session->deadline->get(), 50'000 + 45'000);
  EXPECT_EQ(session->link_status->get(), text(PortableText::ConnectingAudio));

  ASSERT_EQ(recording.bodies.size(), 2u);
  // The link thread: run it to see its configuration.
  recording.bodies[1]();
  ASSERT_EQ(recording.links.size(), 1u);
  const MediaLinkConfig& link = recording.links[0];
  EXPECT_EQ(link.request_id, "r-1");
  EXPECT_EQ(link.mode, "receive");
  EXPECT_EQ(link.stop, session->stop);
  EXPECT_EQ(link.link_status, session->link_status);
  EXPECT_EQ(link.listen_port, 47877);
  // These fields are present because the launcher's link has no target, so the reply state was
  // copied in.
  EXPECT_EQ(link.session_state["publicKey"], "ed25519:k");
  EXPECT_EQ(link.session_state["consoleId"], "c-1");
}

TEST_F(MediaSessionTest, TheWatcherNotesTheTurnsGenerationNotTheCurrentOne) {
  // The user pressed stop while the turn's call was under way: the counter
  // moved on after the turn's snapshot. The watcher, told the snapshot, ends
  // the session at its first check.
  recording.launcher.watchdog.generation->store(4);
  SessionLauncher launcher = recording.launcher;
  // The copy gets its own manual clock for the watcher's timing, instead of the system clock.
  launcher.watchdog.timing.clock = std::make_shared<core::ManualClock>(0, 50'000);
  const MediaSession started =
      start_media_session({"r-1", "receive"}, 99'000, 3, active_state("r-1", "receive"), launcher);
  ASSERT_EQ(recording.bodies.size(), 2u);
  recording.bodies[0]();  // the watcher, on this thread
  EXPECT_TRUE(started.stop->is_set());
}

TEST_F(MediaSessionTest, KeepingMovesOnlyTheDeadline) {
  turn(active_state("r-1", "receive"));
  const StopFlag first = session->stop;
  clock.advance_ms(2'000);
  const SessionPlan plan = turn(active_state("r-1", "receive", 10'000));
  EXPECT_TRUE(plan.keep_session);
  EXPECT_EQ(session->stop, first);
  // After advancing by 2000 the clock reads 52000; the new remainingMs of 10000 becomes the
  // allowance.
  EXPECT_EQ(session->deadline->get(), 52'000 + 10'000);
  // Keeping a session starts no new threads.
  EXPECT_EQ(recording.bodies.size(), 2u);
}

TEST_F(MediaSessionTest, AModeChangeReplacesTheSession) {
  turn(active_state("r-1", "receive"));
  const StopFlag first = session->stop;
  turn(active_state("r-1", "transmit"));
  EXPECT_TRUE(first->is_set());
  ASSERT_TRUE(session.has_value());
  EXPECT_NE(session->stop, first);
  EXPECT_FALSE(session->stop->is_set());
  EXPECT_EQ(session->key.mode, "transmit");
  // Four bodies: two for the replaced session and two for the new one.
  EXPECT_EQ(recording.bodies.size(), 4u);
}

TEST_F(MediaSessionTest, AnEndedLinkIsStoppedOnceAndReportedClosed) {
  turn(active_state("r-1", "receive"));
  // The link's end is simulated by setting the shared flag directly.
  session->stop->request_stop();  // the link ended
  const SessionPlan plan = turn(active_state("r-1", "receive"));
  EXPECT_EQ(plan.acceptance, Acceptance::Forget);
  // Exactly one stop is posted, carrying the request's id.
  EXPECT_EQ(stops, (std::vector<Json>{"r-1"}));
  EXPECT_EQ(state, (Json{{"state", "closed"}}));
  EXPECT_FALSE(session.has_value());
  EXPECT_EQ(recording.bodies.size(), 2u);  // not restarted
}

TEST_F(MediaSessionTest, AnUnapprovedRequestIsStoppedWithItsIdAsItCame) {
  turn(Json{{"state", "approved"}}, false);
  // With no requestId in the reply, the posted id is null; a numeric id such as 42 is posted as a
  // number, not as text.
  EXPECT_EQ(stops, (std::vector<Json>{nullptr}));
  turn(Json{{"state", "active"}, {"requestId", 42}}, false);
  EXPECT_EQ(stops.back(), 42);
  EXPECT_EQ(state, (Json{{"state", "closed"}}));
  EXPECT_FALSE(session.has_value());
}

TEST_F(MediaSessionTest, AGenerationChangeEndsTheSessionInThatTurn) {
  turn(active_state("r-1", "receive"));
  const StopFlag first = session->stop;
  // The current generation 4 differs from the snapshot 3.
  turn(active_state("r-1", "receive"), true, 3, 4);
  EXPECT_TRUE(first->is_set());
  EXPECT_FALSE(session.has_value());
  // The reply is kept as the state.
  EXPECT_EQ(state_name(state), "active");
}

TEST_F(MediaSessionTest, AThreadThatCannotStartStopsTheSession) {
  // 0 makes the watcher's start fail, and 1 makes the link's start fail after the watcher has
  // started.
  for (int failing : {0, 1}) {
    RecordingLauncher launcher;
    launcher.fail_at = failing;
    const MediaSession started =
        start_media_session({"r-1", "receive"}, 0, 0, Json::object(), launcher.launcher);
    EXPECT_TRUE(started.stop->is_set()) << failing;
    // The error code "thread_spawn_failed" is shown as the generic failure text.
    EXPECT_EQ(started.link_status->get(), text(PortableText::GenericFailure));
    // A failed watcher start starts no link either.
    EXPECT_EQ(launcher.bodies.size(), static_cast<std::size_t>(failing));
  }
}

TEST_F(MediaSessionTest, StopMediaSessionSetsTheFlagAndForgetsTheSession) {
  turn(active_state("r-1", "receive"));
  const StopFlag flag = session->stop;
  stop_media_session(session);
  EXPECT_TRUE(flag->is_set());
  EXPECT_FALSE(session.has_value());
  // Calling it again on an empty session does nothing.
  stop_media_session(session);
}

// Real threads: the watcher ends the session at its deadline and the link,
// here one that waits for the flag, ends on it.
TEST(MediaSessionThreads, TheWatcherEndsTheSessionAndTheLinkEndsOnIt) {
  // The flag is shared so that it stays valid for the link thread, which captures its own copy.
  auto link_ended = std::make_shared<std::atomic<bool>>(false);
  SessionLauncher launcher;
  launcher.watchdog.worker_stop = make_stop_flag();
  launcher.watchdog.generation = make_generation();
  launcher.run_link = [link_ended](MediaLinkConfig config) {
    while (!config.stop->is_set()) std::this_thread::sleep_for(5ms);
    config.link_status->set("ended");
    link_ended->store(true);
  };
  // The deadline is 300 ms after now, so the watcher should set the flag soon after that and the
  // waiting link then ends.
  const MediaSession started = start_media_session({"r-1", "receive"}, core::monotonic_ms() + 300,
                                                   0, Json::object(), launcher);
  EXPECT_TRUE(testing::eventually([&] { return link_ended->load(); }));
  EXPECT_TRUE(started.stop->is_set());
  EXPECT_EQ(started.link_status->get(), "ended");
}

// What a program waits for before it exits: the thread's body returned, and
// what it captured released.
TEST(MediaSessionThreads, TheExitWaitLastsUntilTheThreadsHaveLetGoOfWhatTheyHold) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto held = std::make_shared<int>(1);
  const std::weak_ptr<int> watch = held;
  // Only the thread holds the int; watch is a weak_ptr, so it expires only when the body's
  // captures are destroyed.
  ASSERT_TRUE(start_detached_thread([released, held = std::move(held)] { released.wait(); }));

  // The 50 ms limit passes while the body is still blocked, so the wait reports false.
  EXPECT_FALSE(wait_for_session_threads(50ms));  // still blocked on the promise
  EXPECT_FALSE(watch.expired());
  release.set_value();
  EXPECT_TRUE(wait_for_session_threads(30s));
  // The captures are released because start_detached_thread sets body to nullptr before it lowers
  // the count.
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace j4::portable
