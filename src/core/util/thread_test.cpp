/*
 * Tests thread naming, start_thread and the Thread handle's join, join_for, detach and finished
 * flag. Names are checked two ways: by calling thread_name_for directly, and by a started thread
 * sending its own kernel-side name back over a channel. The lifetime tests hold the body at a
 * std::latch so that it is surely running at a known point. They keep the handle in a shared_ptr
 * when the body must reach its own handle. The stack size is read from inside a thread, and a
 * refused spawn is forced in a death-test child.
 */
#include "core/util/thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <latch>
#include <memory>
#include <string>

#include "core/util/channel.hpp"

namespace j4::core {
namespace {

using namespace std::chrono_literals;

// The 64-byte buffer is well above the 16 bytes Linux keeps, and it is zeroed so that a call that
// leaves it untouched reads as an empty name.
std::string current_thread_name() {
  char buf[64] = {};
  pthread_getname_np(pthread_self(), buf, sizeof buf);
  return buf;
}

// Starts a thread that reports its own name.
std::string name_seen_by_thread(std::string_view name) {
  // The sender is moved into the body, so the thread owns it and nothing captures the test's
  // frame.
  auto [tx, rx] = make_channel<std::string>();
  auto thread =
      start_thread(name, [tx = std::move(tx)]() mutable { tx.send(current_thread_name()); });
  EXPECT_TRUE(thread.has_value());
  if (!thread) return {};
  thread->join();
  // The join comes first, so the body has surely sent before recv; "<nothing>" is a name no case
  // expects, so a missing reply fails the comparison.
  return rx.recv().value_or("<nothing>");
}

struct NameCase {
  std::string given;
  std::string kept;
};

class ThreadNameFor : public ::testing::TestWithParam<NameCase> {};

TEST_P(ThreadNameFor, KeepsWholeCharactersWithinFifteenBytes) {
  EXPECT_EQ(thread_name_for(GetParam().given), GetParam().kept);
}

// Worked cut: "12345678901234" is 14 bytes, and a two-byte character would end at byte 16, so it
// is dropped whole; eight two-byte characters make 16 bytes, and seven (14 bytes) are kept.
INSTANTIATE_TEST_SUITE_P(
    Names, ThreadNameFor,
    ::testing::Values(NameCase{"", ""}, NameCase{"j4-mesh", "j4-mesh"},
                      NameCase{"exactly-15-byte", "exactly-15-byte"},
                      NameCase{"j4-relay-heartbeat", "j4-relay-heartb"},
                      // two-byte "é" ending at byte 15, then straddling it
                      NameCase{"1234567890123\xC3\xA9", "1234567890123\xC3\xA9"},
                      NameCase{"12345678901234\xC3\xA9", "12345678901234"},
                      // three-byte "€"
                      NameCase{"123456789012\xE2\x82\xAC", "123456789012\xE2\x82\xAC"},
                      NameCase{"1234567890123\xE2\x82\xAC", "1234567890123"},
                      NameCase{"12345678901234\xE2\x82\xAC", "12345678901234"},
                      // four-byte U+1F600
                      NameCase{"12345678901\xF0\x9F\x98\x80", "12345678901\xF0\x9F\x98\x80"},
                      NameCase{"123456789012\xF0\x9F\x98\x80xyz", "123456789012"},
                      NameCase{"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
                               "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
                      NameCase{std::string("ab\0cd", 5), "ab"}));

// The third name shows that the kernel gets the same cut: the three-byte character would need
// bytes 14 to 16, so only the 13 digits arrive.
TEST(StartThread, NamesTheThreadAsCut) {
  EXPECT_EQ(name_seen_by_thread("j4-relay-heartbeat"), "j4-relay-heartb");
  EXPECT_EQ(name_seen_by_thread("j4-mesh"), "j4-mesh");
  EXPECT_EQ(name_seen_by_thread("1234567890123\xE2\x82\xAC"), "1234567890123");
}

// An empty name skips pthread_setname_np, so the new thread shows the name it inherited from the
// test thread that created it.
TEST(StartThread, AnUnnamedThreadKeepsTheStartersName) {
  EXPECT_EQ(name_seen_by_thread(""), current_thread_name());
}

// The body sleeps before storing 7, so a join that returned early would read 0; after the join,
// attached_ is cleared, so joinable() is false.
TEST(StartThread, JoinWaitsForTheBody) {
  auto result = std::make_shared<std::atomic<int>>(0);
  auto thread = start_thread("worker", [result] {
    std::this_thread::sleep_for(20ms);
    *result = 7;
  });
  ASSERT_TRUE(thread.has_value());
  thread->join();
  EXPECT_EQ(*result, 7);
  EXPECT_TRUE(thread->is_finished());
  EXPECT_FALSE(thread->joinable());
}

// Records, when destroyed, whether its thread already counted as finished.
struct FinishProbe {
  std::shared_ptr<Thread> handle;
  // The probe sits in the body's captures, so its destructor runs when run_thread_start clears the
  // body, which is before the done flag is set.
  std::shared_ptr<std::atomic<int>> verdict;  // 1: destroyed before finished, 2: after
  FinishProbe(std::shared_ptr<Thread> h, std::shared_ptr<std::atomic<int>> v)
      : handle(std::move(h)), verdict(std::move(v)) {}
  // The moved-from probe's handle is empty, so only the last probe, the one inside the stored
  // body, records a verdict.
  FinishProbe(FinishProbe&&) = default;
  ~FinishProbe() {
    if (handle) *verdict = handle->is_finished() ? 2 : 1;
  }
};

// The holder exists before the start so that the probe can capture it; the gate keeps the body
// alive until the handle has been moved into the holder.
TEST(StartThread, ReleasesTheBodysCapturesBeforeItCountsAsFinished) {
  auto holder = std::make_shared<Thread>();
  auto verdict = std::make_shared<std::atomic<int>>(0);
  auto gate = std::make_shared<std::latch>(1);
  auto started = start_thread("", [probe = FinishProbe(holder, verdict), gate] { gate->wait(); });
  ASSERT_TRUE(started.has_value());
  *holder = std::move(*started);
  gate->count_down();
  holder->join();
  EXPECT_EQ(*verdict, 1);
}

// A body that waits until the test lets it go, so that it is surely running.
class BlockedThread : public ::testing::Test {
 protected:
  void SetUp() override {
    // The body copies the shared_ptr, so the latch outlives the fixture even if the thread was
    // detached and is still waiting.
    auto started = start_thread("blocked", [gate = gate] { gate->wait(); });
    ASSERT_TRUE(started.has_value());
    thread = std::move(*started);
  }
  // Nothing is left running whatever the test did with the handle.
  void TearDown() override {
    // The gate is released before the join, which could otherwise wait forever; the join works on
    // a detached or replaced handle too, because it waits on the done flag.
    release();
    thread.join();
  }
  void release() {
    // A std::latch of count 1 may be counted down only once, so the flag keeps TearDown from
    // counting it down a second time.
    if (!released) gate->count_down();
    released = true;
  }

  std::shared_ptr<std::latch> gate = std::make_shared<std::latch>(1);
  bool released = false;
  Thread thread;
};

TEST_F(BlockedThread, IsFinishedOnlyAfterTheBodyReturns) {
  // The sleep gives the body time to reach its wait; the flag must still be unset then.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(thread.is_finished());
  release();
  thread.join();
  EXPECT_TRUE(thread.is_finished());
}

TEST_F(BlockedThread, JoinForDetachesAThreadThatIsStillRunning) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(thread.join_for(30ms));
  // join_for waits until its deadline before giving up, so at least 30ms must pass.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  EXPECT_FALSE(thread.joinable()) << "detached";
  EXPECT_FALSE(thread.is_finished());
  release();
  // After a detach the handle keeps done_, so join waits on the flag alone and skips pthread_join.
  thread.join();  // waits for the body even though the thread is detached
  EXPECT_TRUE(thread.is_finished());
}

TEST_F(BlockedThread, JoinForJoinsAThreadThatEndsInTime) {
  std::thread releaser([this] {
    std::this_thread::sleep_for(20ms);
    gate->count_down();
  });
  // The releaser does the count-down, so the fixture is told not to repeat it.
  released = true;
  // An effectively unbounded timeout: the call must still return true once the body does.
  EXPECT_TRUE(thread.join_for(std::chrono::milliseconds::max()));
  EXPECT_FALSE(thread.joinable());
  EXPECT_TRUE(thread.is_finished());
  releaser.join();
}

TEST_F(BlockedThread, DroppingOrReplacingTheHandleDetaches) {
  auto [tx, rx] = make_channel<int>();
  {
    // Both bodies wait on the same gate; the channel shows that the second one, now held in
    // `thread`, is the one that runs to the end.
    auto other = start_thread("", [gate = gate, tx = tx]() mutable {
      gate->wait();
      tx.send(2);
    });
    ASSERT_TRUE(other.has_value());
    Thread replaced = std::move(thread);
    thread = std::move(*other);  // `thread` held nothing after the move: nothing to detach
    replaced = Thread();         // detaches the first thread
  }
  EXPECT_FALSE(thread.is_finished());
  release();
  thread.join();
  EXPECT_EQ(rx.recv(), 2);
}

// The thread joins its own handle: on_own_thread makes join detach instead of waiting on a flag
// only it could set. join_for then returns false at once, because done_ survives the detach; it
// does not wait an hour.
TEST(StartThread, AThreadJoiningItselfOnlyDetaches) {
  auto holder = std::make_shared<Thread>();
  auto ready = std::make_shared<std::latch>(1);
  auto [tx, rx] = make_channel<bool>();
  auto started = start_thread("", [holder, ready, tx = std::move(tx)]() mutable {
    ready->wait();
    holder->join();
    tx.send(holder->join_for(1h));
  });
  ASSERT_TRUE(started.has_value());
  *holder = std::move(*started);
  // The latch keeps the body from reading the holder before the handle has been moved into it.
  ready->count_down();
  EXPECT_EQ(rx.recv(), false) << "the body must come back from joining itself";
  // attached_ is already false, so this join only waits on the done flag.
  holder->join();
  EXPECT_TRUE(holder->is_finished());
}

// Touches `bytes` of the stack below the caller's frame.
[[gnu::noinline]] std::size_t use_stack(std::size_t bytes) {
  // Each level holds a 4096-byte frame, so 512 KiB means 128 levels plus their call overhead.
  if (bytes < 4096) return 0;
  volatile char frame[4096];
  frame[0] = 1;
  // Writing the first and last byte of each frame makes every page really touched.
  frame[4095] = 1;
  // The result is added after the call, so the call is no tail call and the frames truly pile up.
  return frame[0] + frame[4095] + use_stack(bytes - 4096);
}

TEST(StartThread, GivesEveryThreadTheStackItNeeds) {
  auto [tx, rx] = make_channel<std::size_t>();
  auto thread = start_thread("stack", [tx = std::move(tx)]() mutable {
    pthread_attr_t attr;
    std::size_t size = 0;
    // This reads the stack size the thread really got, not the one that was requested.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &size);
      pthread_attr_destroy(&attr);
    }
    // The deepest worker paths stay well within half of it.
    use_stack(512 * 1024);
    tx.send(size);
  });
  ASSERT_TRUE(thread);
  thread->join();
  const auto size = rx.recv();
  ASSERT_TRUE(size);
  if (kThreadStackBytes != 0) {
    EXPECT_EQ(*size, kThreadStackBytes);
  } else {
    // In sanitizer builds kThreadStackBytes is 0, so only a lower bound can be checked.
    EXPECT_GE(*size, std::size_t{1} << 20);  // the sanitizers' builds: the default
  }
}

TEST(StartThread, AnEmptyHandleIsFinished) {
  // done_ is null: is_finished returns true, join_for(0ms) keeps finished true and its join does
  // nothing.
  Thread none;
  EXPECT_TRUE(none.is_finished());
  EXPECT_TRUE(none.join_for(0ms));
  none.join();
}

// The effective capabilities include CAP_SETUID (bit 7).
bool can_set_uid() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // substr(7) skips "CapEff:", stoull skips the tab after it, and the value is parsed as hex.
    if (line.rfind("CapEff:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> 7) & 1;
  }
  return false;
}

// In the death-test child: a process limit below the processes the user
// already has makes the kernel refuse every new thread. Root is exempt, so
// the child first becomes "nobody".
[[noreturn]] void start_thread_beyond_the_process_limit() {
  // Each failure gets its own exit code (3 setuid, 4 setrlimit, 1 thread started, 2 wrong error),
  // and _exit leaves the child without running the parent's exit handlers.
  if (geteuid() == 0 && setuid(65534) != 0) _exit(3);
  const rlimit none{1, 1};
  if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(4);
  auto thread = start_thread("refused", [] {});
  if (thread) _exit(1);
  _exit(thread.error().code_text() == "thread_spawn_failed" ? 0 : 2);
}

TEST(StartThreadDeathTest, ReportsARefusedThread) {
  if (geteuid() == 0 && !can_set_uid()) GTEST_SKIP() << "cannot leave root to meet the limit";
  // The "threadsafe" style runs the child as a fresh run of the test binary, not as a fork of this
  // multi-threaded process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(start_thread_beyond_the_process_limit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace j4::core
