#pragma once
// A bound on how many bytes the stages of a pipeline of threads hold at once:
// the stage that makes a piece takes its bytes before handing it on, waiting
// while the budget is spent, and the stage that is done with it gives them
// back. A piece larger than the whole budget goes through once nothing else
// is held, so that nothing waits for good.
//
//   ByteBudget budget(32 * 1024 * 1024);
//   budget.take(piece.size());        // producer, before sending
//   ...
//   budget.give_back(piece.size());   // consumer, once done with it
//   budget.close();                   // no taker waits any more

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace j4::core {

class ByteBudget {
 public:
  explicit ByteBudget(std::size_t limit) : limit_(limit) {}
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;

  // Waits until `bytes` fit in what is left, or nothing is held, then counts
  // them as held. Once closed it counts nothing and never waits.
  void take(std::size_t bytes);
  // Counts `bytes` as no longer held (never below zero) and wakes the takers.
  void give_back(std::size_t bytes);
  // From now on take() passes at once, also for a taker already waiting: for
  // when the stage that gives back is gone.
  void close();

  std::size_t held() const;

 private:
  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable returned_;
  std::size_t held_ = 0;
  bool closed_ = false;
};

}  // namespace j4::core
