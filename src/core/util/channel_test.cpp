/*
 * Exercises the channel from many sides: ordering and move-only values, how the sender count and
 * the receiver's lifetime close it, blocking and non-blocking sends on bounded channels, timed
 * receives, and a run with several producers. Tests that need a thread to block start it, sleep
 * kSettle, then check it has not returned. Every thread is joined before the test ends, and that
 * join also makes the plain variables the thread wrote visible to the checks after it.
 */
#include "core/util/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace j4::core {
namespace {

using namespace std::chrono_literals;

// Long enough for a thread that should block to have reached its wait. A slow
// machine can only make the "still blocked" checks pass vacuously, not fail.
constexpr auto kSettle = 50ms;

// Sends on an unbounded channel never wait, so one thread can queue all 100 values first and then
// drain them with try_recv. The live sender keeps is_closed false even once the queue is empty.
TEST(Channel, DeliversInOrder) {
  auto [tx, rx] = make_channel<int>();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(tx.send(i));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(rx.try_recv(), i);
  EXPECT_EQ(rx.try_recv(), std::nullopt);
  EXPECT_FALSE(rx.is_closed());
}

// The value is moved through send, the deque and take, so a type that cannot be copied still
// compiles and arrives intact.
TEST(Channel, CarriesMoveOnlyValues) {
  auto [tx, rx] = make_channel<std::unique_ptr<int>>();
  ASSERT_TRUE(tx.send(std::make_unique<int>(7)));
  auto got = rx.recv();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(**got, 7);
}

// Moving tx into a block-scoped variable destroys the only sender, so the count drops to 0 while
// two values still wait. is_closed needs both no senders and an empty queue, so it turns true only
// after the second value is taken.
TEST(ChannelClose, ValuesLeftWhenTheSendersGoAreStillReceived) {
  auto [tx, rx] = make_channel<int>();
  tx.send(1);
  tx.send(2);
  { auto gone = std::move(tx); }
  EXPECT_FALSE(rx.is_closed()) << "two values are still waiting";
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.try_recv(), 2);
  EXPECT_TRUE(rx.is_closed());
  EXPECT_EQ(rx.recv(), std::nullopt);
  EXPECT_EQ(rx.try_recv(), std::nullopt);
  // recv_for returns at once because ready() already holds with no senders left, so the wait's
  // predicate is met before any time-out starts.
  EXPECT_EQ(rx.recv_for(1h), std::nullopt) << "a closed channel does not wait";
}

// Count trace: tx, the optional copy and the assigned copy make three senders. Dropping tx and the
// copy leaves one, and that one keeps the channel open and can still send.
TEST(ChannelClose, StaysOpenWhileAnyCopyOfTheSenderLives) {
  auto [tx, rx] = make_channel<int>();
  std::optional<Sender<int>> copy(tx);
  Sender<int> assigned;
  assigned = *copy;
  { auto gone = std::move(tx); }
  copy.reset();
  EXPECT_FALSE(rx.is_closed());
  ASSERT_TRUE(assigned.send(5));
  EXPECT_EQ(rx.recv(), 5);
  { auto gone = std::move(assigned); }
  EXPECT_TRUE(rx.is_closed());
}

// The count starts at three (tx, a, b). In copy-and-swap assignment the temporary releases the
// handle being overwritten, which is what keeps the count right.
TEST(ChannelClose, AssigningSendersOverEachOtherKeepsTheCount) {
  auto [tx, rx] = make_channel<int>();
  Sender<int> a = tx;
  Sender<int> b = tx;
  a = b;             // both were counted; still three
  b = std::move(a);  // b's old handle goes, a's moves in: two
  a = a;             // self-assignment changes nothing
  // Self move-assignment is skipped by the this != &other check, so tx keeps its handle and the
  // count stays at two.
  tx = std::move(tx);
  EXPECT_TRUE(tx.send(1));
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_FALSE(rx.is_closed()) << "b still lives";
  // Assigning an empty sender swaps b's handle into a temporary, which releases it and takes the
  // count from one to zero.
  b = Sender<int>();
  EXPECT_TRUE(rx.is_closed());
}

// send takes its value by value, so each call copies the shared_ptr. The queued copy is destroyed
// when close swaps the queue out. A refused copy dies with the call's parameter.
TEST(ChannelClose, ReceiverGoneRefusesSendsAndDropsWhatWasQueued) {
  auto [tx, rx] = make_channel<std::shared_ptr<int>>();
  auto value = std::make_shared<int>(1);
  ASSERT_TRUE(tx.send(value));
  EXPECT_FALSE(tx.is_closed());
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.is_closed());
  EXPECT_EQ(value.use_count(), 1) << "the queued copy is destroyed with the receiver";
  EXPECT_FALSE(tx.send(value));
  EXPECT_EQ(tx.try_send(value), TrySendResult::Closed);
  EXPECT_EQ(value.use_count(), 1) << "a refused value is not kept";
}

// Move-assigning into rx2 first closes rx2's old channel, so tx2 sees its receiver gone. Channel
// 1, now owned by rx2, still delivers its waiting value.
TEST(ChannelClose, MovingAReceiverOverAnotherClosesTheOldChannel) {
  auto [tx1, rx1] = make_channel<int>();
  auto [tx2, rx2] = make_channel<int>();
  tx1.send(1);
  rx2 = std::move(rx1);
  EXPECT_TRUE(tx2.is_closed());
  EXPECT_FALSE(tx1.is_closed());
  EXPECT_EQ(rx2.recv(), 1);
}

// Default-constructed ends hold no state, so every call takes its null-state early return without
// locking anything.
TEST(ChannelClose, EmptyEndsBehaveAsClosed) {
  Sender<int> tx;
  Receiver<int> rx;
  EXPECT_FALSE(tx.send(1));
  EXPECT_EQ(tx.try_send(1), TrySendResult::Closed);
  EXPECT_TRUE(tx.is_closed());
  EXPECT_EQ(rx.recv(), std::nullopt);
  EXPECT_EQ(rx.recv_for(1h), std::nullopt);
  EXPECT_TRUE(rx.is_closed());
}

// The only sender lives in the thread. Destroying it there makes release notify not_empty, and
// ready() then holds with an empty queue, so recv returns nothing instead of blocking forever.
TEST(ChannelClose, BlockedReceiverWakesWhenTheLastSenderGoes) {
  auto [tx, rx] = make_channel<int>();
  std::thread dropper([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(kSettle);
    Sender<int> gone = std::move(tx);
  });
  EXPECT_EQ(rx.recv(), std::nullopt);
  EXPECT_TRUE(rx.is_closed());
  dropper.join();
}

// recv waits on not_empty until send's notify_one. If the send lands first, the predicate is
// already true and recv does not wait at all.
TEST(ChannelClose, BlockedReceiverGetsAValueFromAnotherThread) {
  auto [tx, rx] = make_channel<int>();
  std::thread sender([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(kSettle);
    tx.send(42);
  });
  EXPECT_EQ(rx.recv(), 42);
  sender.join();
}

// With capacity 2, full() holds once two values are queued. Each recv makes room and notifies
// not_full, so the next try_send succeeds.
TEST(BoundedChannel, TrySendReportsFullUntilRoomIsMade) {
  auto [tx, rx] = make_bounded_channel<int>(2);
  EXPECT_EQ(tx.try_send(1), TrySendResult::Sent);
  EXPECT_EQ(tx.try_send(2), TrySendResult::Sent);
  EXPECT_EQ(tx.try_send(3), TrySendResult::Full);
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(tx.try_send(4), TrySendResult::Sent);
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), 4) << "the refused value was dropped";
}

// make_bounded_channel turns 0 into 1, because a stored capacity of 0 would mean an unbounded
// channel.
TEST(BoundedChannel, CapacityZeroHoldsOne) {
  auto [tx, rx] = make_bounded_channel<int>(0);
  EXPECT_EQ(tx.try_send(1), TrySendResult::Sent);
  EXPECT_EQ(tx.try_send(2), TrySendResult::Full);
}

// The second send waits on not_full until recv takes the first value and notifies. Joining before
// reading sent orders the thread's write before the check.
TEST(BoundedChannel, BlockedSendResumesWhenTheReceiverTakesAValue) {
  auto [tx, rx] = make_bounded_channel<int>(1);
  ASSERT_TRUE(tx.send(1));
  std::atomic<bool> returned{false};
  bool sent = false;
  std::thread sender([&, tx = std::move(tx)]() mutable {
    sent = tx.send(2);
    returned = true;
  });
  std::this_thread::sleep_for(kSettle);
  EXPECT_FALSE(returned) << "send must wait while the channel is full";
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv(), 2);
  sender.join();
  EXPECT_TRUE(sent);
}

// Destroying the receiver sets receiver_alive to false and notifies not_full. The waiting send's
// predicate then holds, and it returns false without queuing its value.
TEST(BoundedChannel, BlockedSendFailsWhenTheReceiverGoes) {
  auto [tx, rx] = make_bounded_channel<int>(1);
  ASSERT_TRUE(tx.send(1));
  std::atomic<bool> returned{false};
  bool sent = true;
  std::thread sender([&, tx = std::move(tx)]() mutable {
    sent = tx.send(2);
    returned = true;
  });
  std::this_thread::sleep_for(kSettle);
  EXPECT_FALSE(returned);
  { auto gone = std::move(rx); }
  sender.join();
  EXPECT_FALSE(sent);
}

// The sender is still alive when the deadline passes, so take finds nothing and the channel stays
// open. recv_until accepts any clock's time point, here the system clock's.
TEST(TimedReceive, GivesUpOnAnOpenEmptyChannel) {
  auto [tx, rx] = make_channel<int>();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rx.recv_for(30ms), std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  EXPECT_EQ(rx.recv_until(std::chrono::system_clock::now() + 10ms), std::nullopt);
  EXPECT_FALSE(rx.is_closed());
}

// take runs whatever the wait's outcome, and the predicate is checked before the deadline is, so a
// queued value is returned even past the deadline or for a negative time-out. hours::max goes
// through steady_deadline_after's saturation.
TEST(TimedReceive, TakesAWaitingValueEvenPastTheDeadline) {
  auto [tx, rx] = make_channel<int>();
  tx.send(1);
  tx.send(2);
  tx.send(3);
  EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() - 1s), 1);
  EXPECT_EQ(rx.recv_for(-1s), 2);
  EXPECT_EQ(rx.recv_for(std::chrono::hours::max()), 3) << "an endless time-out must not overflow";
}

TEST(TimedReceive, WakesForAValueSentWhileWaiting) {
  auto [tx, rx] = make_channel<int>();
  std::thread sender([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(kSettle);
    tx.send(9);
  });
  EXPECT_EQ(rx.recv_for(1h), 9);
  sender.join();
}

// Each value encodes its producer and index as p * kEach + i. For example, producer 2's sixth
// value is 4005, and 4005 / 2000 = 2, 4005 % 2000 = 5. Capacity 8 makes the producers block often
// on not_full.
TEST(Channel, SeveralProducersDeliverEverythingOnceAndInTheirOrder) {
  constexpr int kProducers = 4;
  constexpr int kEach = 2000;
  auto [tx, rx] = make_bounded_channel<int>(8);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([p, tx]() mutable {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(tx.send(p * kEach + i));
    });
  }
  { auto gone = std::move(tx); }

  std::vector<int> next(kProducers, 0);  // the value each producer should send next
  int received = 0;
  // The loop ends only once every thread's captured sender copy has been destroyed and the queue
  // is drained. Main's own sender was dropped above, so it cannot keep recv waiting.
  while (auto value = rx.recv()) {
    const int producer = *value / kEach;
    ASSERT_GE(producer, 0);
    ASSERT_LT(producer, kProducers);
    ASSERT_EQ(*value % kEach, next[producer]) << "lost, repeated or reordered";
    ++next[producer];
    ++received;
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(received, kProducers * kEach);
  for (int p = 0; p < kProducers; ++p) EXPECT_EQ(next[p], kEach) << "producer " << p;
}

}  // namespace
}  // namespace j4::core
