#include "core/util/byte_budget.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace j4::core {
namespace {

using namespace std::chrono_literals;

// Long enough for a thread that should block to have reached its wait. A slow
// machine can only make the "still blocked" checks pass vacuously, not fail.
constexpr auto kBudgetSettle = 50ms;

// Takes `bytes` on a thread of its own; `done` once it got them.
struct Taker {
  Taker(ByteBudget& budget, std::size_t bytes)
      : thread([&budget, bytes, this] {
          budget.take(bytes);
          done = true;
        }) {}
  std::atomic<bool> done{false};
  std::jthread thread;
};

TEST(ByteBudget, ATakeWaitsWhileTheBudgetIsSpentAndGoesOnceBytesComeBack) {
  ByteBudget budget(100);
  budget.take(60);
  budget.take(40);  // exactly full: no wait
  EXPECT_EQ(budget.held(), 100u);
  Taker taker(budget, 30);
  std::this_thread::sleep_for(kBudgetSettle);
  EXPECT_FALSE(taker.done);
  budget.give_back(20);  // 80 held: 30 does not fit yet
  std::this_thread::sleep_for(kBudgetSettle);
  EXPECT_FALSE(taker.done);
  budget.give_back(40);  // 40 held
  taker.thread.join();
  EXPECT_TRUE(taker.done);
  EXPECT_EQ(budget.held(), 70u);
}

TEST(ByteBudget, APieceLargerThanTheBudgetGoesOnceNothingIsHeld) {
  ByteBudget budget(100);
  budget.take(500);  // nothing held: it goes
  Taker taker(budget, 1);
  std::this_thread::sleep_for(kBudgetSettle);
  EXPECT_FALSE(taker.done);
  budget.give_back(500);
  taker.thread.join();
  EXPECT_EQ(budget.held(), 1u);
  budget.give_back(7);  // more than held: nothing goes below zero
  EXPECT_EQ(budget.held(), 0u);
}

TEST(ByteBudget, ClosingLetsAWaitingTakerAndEveryLaterOneThrough) {
  ByteBudget budget(10);
  budget.take(10);
  Taker taker(budget, 5);
  std::this_thread::sleep_for(kBudgetSettle);
  EXPECT_FALSE(taker.done);
  budget.close();
  taker.thread.join();
  budget.take(1000);
  EXPECT_EQ(budget.held(), 0u);
}

}  // namespace
}  // namespace j4::core
