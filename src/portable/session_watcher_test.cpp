/*
 * Runs the watcher synchronously in virtual time. WatcherRun wires a ManualClock, scripted drives
 * and a virtual user into a WatchdogConfig whose pause advances the clock one period and then
 * calls the test's hook. Each test can therefore act at exact instants, and it reads how much
 * virtual time the run took and how often each source was consulted. The last test uses a real
 * thread and the real timing instead.
 */
#include "portable/session_watcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

#include "core/util/thread.hpp"
#include "portable/locked_value.hpp"

namespace j4::portable {
namespace {

using namespace std::chrono_literals;

// The monotonic instant the virtual clock starts at; deadlines and the last input are placed
// relative to it.
constexpr std::int64_t kStart = 1'000'000;

// A drive list that the test changes while the watcher runs.
class ScriptedDrives final : public DriveSource {
 public:
  explicit ScriptedDrives(std::vector<RemovableDrive> drives) : drives_(std::move(drives)) {}
  std::vector<RemovableDrive> removable_drives() const override {
    // Counts every read, so that tests can prove the drives were never consulted.
    ++reads_;
    return drives_.get();
  }
  void set(std::vector<RemovableDrive> drives) { drives_.set(std::move(drives)); }
  int reads() const { return reads_.load(); }

 private:
  LockedValue<std::vector<RemovableDrive>> drives_;
  mutable std::atomic<int> reads_{0};
};

// The user's last input at a virtual instant; idle time follows the clock.
struct VirtualUser {
  std::shared_ptr<core::ManualClock> clock;
  std::atomic<std::int64_t> last_input{kStart};
  std::atomic<bool> locked{false};
  std::atomic<int> readings{0};
};

class VirtualPresence final : public PresenceSource {
 public:
  explicit VirtualPresence(std::shared_ptr<VirtualUser> user) : user_(std::move(user)) {}
  std::optional<bool> locked() override {
    ++user_->readings;
    return user_->locked.load();
  }
  std::optional<std::uint64_t> idle_ms() override {
    // Idle time follows the shared virtual clock: a last input at kStart with the clock at kStart
    // + 300000 gives 300000, which counts as absent.
    return static_cast<std::uint64_t>(user_->clock->monotonic_ms() - user_->last_input.load());
  }

 private:
  std::shared_ptr<VirtualUser> user_;
};

const RemovableDrive kStick{"/media/ana/STICK", "4A3B-9C01"};

// One watcher run in virtual time on the test's thread: every pause moves the
// clock on and then lets the test act at the new instant.
struct WatcherRun {
  std::shared_ptr<core::ManualClock> clock = std::make_shared<core::ManualClock>(0, kStart);
  std::shared_ptr<ScriptedDrives> drives =
      std::make_shared<ScriptedDrives>(std::vector<RemovableDrive>{kStick});
  std::shared_ptr<VirtualUser> user = std::make_shared<VirtualUser>();
  WatchdogConfig config;
  int pauses = 0;
  std::function<void(std::int64_t elapsed)> at_each_pause;

  // The generation is stored as 7 and recorded as the start, so any fetch_add counts as moved on.
  // The deadline is absolute, kStart + deadline_in_ms, and only a console gets the drive binding.
  WatcherRun(bool console, std::int64_t deadline_in_ms) {
    user->clock = clock;
    config.session_stop = make_stop_flag();
    config.worker_stop = make_stop_flag();
    config.generation = make_generation();
    config.generation->store(7);
    config.generation_at_start = 7;
    config.deadline = std::make_shared<SessionDeadline>(kStart + deadline_in_ms);
    if (console) {
      config.drive = kStick;
      config.drives = drives;
      // The factory captures the shared user, so any source it builds sees the test's later
      // changes.
      config.presence = [user = user] { return std::make_unique<VirtualPresence>(user); };
    }
    config.timing.clock = clock;
    // Checks that the watcher asks for exactly one period, and moves the clock before calling the
    // hook, so the hook sees an elapsed time that is a multiple of 200.
    config.timing.pause = [this](std::chrono::milliseconds duration) {
      EXPECT_EQ(duration, kWatcherPeriod);
      ++pauses;
      clock->advance_ms(duration.count());
      if (at_each_pause) at_each_pause(clock->monotonic_ms() - kStart);
    };
  }

  // Runs the watcher to its end; the virtual time it took.
  std::int64_t run() {
    run_session_watcher(config);
    return clock->monotonic_ms() - kStart;
  }
  bool stopped() const { return config.session_stop->is_set(); }
};

TEST(SessionWatcher, ADeadlineInThePastEndsTheSessionBeforeAnySleep) {
  // A deadline 1 ms before the start is already reached at the first check, so the run ends at 0
  // with no pause.
  WatcherRun watcher(true, -1);
  EXPECT_EQ(watcher.run(), 0);
  EXPECT_TRUE(watcher.stopped());
  EXPECT_EQ(watcher.pauses, 0);
}

TEST(SessionWatcher, AnAlreadyStoppedSessionIsLeftAtOnce) {
  WatcherRun watcher(true, 10'000);
  watcher.config.session_stop->request_stop();
  EXPECT_EQ(watcher.run(), 0);
  // It returns before building a presence source or reading any drive.
  EXPECT_EQ(watcher.drives->reads(), 0);
}

// Each cause, arriving at 1 s of virtual time, ends the session at the next
// check: within one period.
TEST(SessionWatcher, EachCauseEndsTheSessionWithinOnePeriod) {
  struct Case {
    const char* name;
    std::function<void(WatcherRun&)> cause;
  };
  const Case cases[] = {
      {"deadline", [](WatcherRun& w) { w.config.deadline->set(w.clock->monotonic_ms()); }},
      {"worker stop", [](WatcherRun& w) { w.config.worker_stop->request_stop(); }},
      {"generation", [](WatcherRun& w) { w.config.generation->fetch_add(1); }},
      {"drive removed", [](WatcherRun& w) { w.drives->set({}); }},
      {"drive replaced under the same root",
       [](WatcherRun& w) {
         // A drive at the same root with another id must still end the session.
         w.drives->set({{kStick.root, "0000-0001"}});
       }},
      {"locked", [](WatcherRun& w) { w.user->locked.store(true); }},
  };
  for (const Case& c : cases) {
    WatcherRun watcher(true, 60'000);
    std::int64_t caused_at = -1;
    // The cause lands at 1000 ms; the watcher's checks follow right after this hook, so it can end
    // at 1000, and the bound allows up to 1200.
    watcher.at_each_pause = [&](std::int64_t elapsed) {
      if (elapsed == 1'000) {
        c.cause(watcher);
        caused_at = elapsed;
      }
      // Input keeps coming; only the cause ends the session.
      watcher.user->last_input.store(watcher.clock->monotonic_ms());
    };
    const std::int64_t ended = watcher.run();
    EXPECT_TRUE(watcher.stopped()) << c.name;
    EXPECT_EQ(caused_at, 1'000) << c.name;
    EXPECT_GE(ended, caused_at) << c.name;
    EXPECT_LE(ended, caused_at + kWatcherPeriod.count()) << c.name;
  }
}

TEST(SessionWatcher, ThreeHundredSecondsWithoutInputEndTheSessionAndTwoHundredNinetyNineDoNot) {
  WatcherRun watcher(true, 10 * 60'000);
  // Renewing the deadline as the worker would, only idleness can end it.
  watcher.at_each_pause = [&](std::int64_t) {
    watcher.config.deadline->set(watcher.clock->monotonic_ms() + 45'000);
  };
  const std::int64_t ended = watcher.run();
  EXPECT_TRUE(watcher.stopped());
  EXPECT_GT(ended, 299'999);
  EXPECT_LE(ended, 300'000 + kWatcherPeriod.count());
}

TEST(SessionWatcher, TheLockIsAskedBeforeTheDrive) {
  WatcherRun watcher(true, 60'000);
  // A locked session fails the presence check at the first pass, with one lock reading, so the
  // drive check after it never runs.
  watcher.user->locked.store(true);
  watcher.run();
  EXPECT_EQ(watcher.user->readings.load(), 1);
  EXPECT_EQ(watcher.drives->reads(), 0);
}

// Drives gone, the session locked and an hour idle, yet the desktop watcher ends only at the 2000
// ms deadline and never reads a drive or the presence.
TEST(SessionWatcher, OnTheDesktopItNeverLooksAtDrivesLockOrIdleness) {
  WatcherRun watcher(false, 2'000);
  watcher.drives->set({});
  watcher.user->locked.store(true);
  watcher.user->last_input.store(kStart - 3'600'000);
  const std::int64_t ended = watcher.run();
  EXPECT_TRUE(watcher.stopped());
  EXPECT_GE(ended, 2'000);
  EXPECT_LE(ended, 2'000 + kWatcherPeriod.count());
  EXPECT_EQ(watcher.drives->reads(), 0);
  EXPECT_EQ(watcher.user->readings.load(), 0);
}

TEST(SessionWatcher, ASessionStoppedByTheWorkerIsLeftWithinOnePeriodUntouched) {
  WatcherRun watcher(true, 60'000);
  int reads_when_stopped = -1;
  watcher.at_each_pause = [&](std::int64_t elapsed) {
    watcher.user->last_input.store(watcher.clock->monotonic_ms());
    if (elapsed == 1'000) {
      // Stopped during the pause at 1000 ms: the watcher returns at once, so the drive reads stay
      // as they were and the worker flag and the generation are untouched.
      watcher.config.session_stop->request_stop();
      reads_when_stopped = watcher.drives->reads();
    }
  };
  EXPECT_EQ(watcher.run(), 1'000);
  // No check after the stop, and nothing else set.
  EXPECT_EQ(watcher.drives->reads(), reads_when_stopped);
  EXPECT_FALSE(watcher.config.worker_stop->is_set());
  EXPECT_EQ(watcher.config.generation->load(), 7u);
}

TEST(SessionWatcher, WithoutItsSourcesAConsoleWatcherEndsTheSession) {
  WatcherRun watcher(true, 60'000);
  // Without a presence factory no source is made, and the first check ends the session at 0.
  watcher.config.presence = nullptr;
  EXPECT_EQ(watcher.run(), 0);
  EXPECT_TRUE(watcher.stopped());
}

TEST(SessionWatcher, RunsOnItsOwnThreadInRealTime) {
  auto stop = make_stop_flag();
  WatchdogConfig config;
  config.session_stop = stop;
  config.worker_stop = make_stop_flag();
  config.generation = make_generation();
  config.deadline = std::make_shared<SessionDeadline>(core::monotonic_ms() + 60'000);
  auto thread = core::start_thread("", [config] { run_session_watcher(config); });
  ASSERT_TRUE(thread.has_value());
  // The generation moves on after the thread starts; the watcher's next check sees it and sets the
  // stop flag, and the 30 s join only bounds a hang.
  config.generation->fetch_add(1);
  // Only a bound on a hang.
  EXPECT_TRUE(thread->join_for(30s));
  EXPECT_TRUE(stop->is_set());
}

}  // namespace
}  // namespace j4::portable
