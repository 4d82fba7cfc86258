#pragma once
// A multi-producer, single-consumer channel between threads.
//
//   auto [tx, rx] = make_channel<Event>();          // unbounded
//   auto [tx, rx] = make_bounded_channel<Block>(4);  // at most 4 values waiting
//
// Senders are copyable; the channel counts them. It closes when every sender
// or the receiver is gone. Values already sent when the last sender goes are
// still received; values left when the receiver goes are destroyed with it.
// Waiting is done on condition variables, never by polling.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/util/clock.hpp"

namespace j4::core {

// The outcome of Sender::try_send.
enum class TrySendResult {
  Sent,    // the value is in the channel
  Full,    // a bounded channel holds its capacity; the value was dropped
  Closed,  // the receiver is gone; the value was dropped
};

template <typename T>
class Sender;
template <typename T>
class Receiver;
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel();
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_bounded_channel(std::size_t capacity);

namespace detail {

template <typename T>
struct ChannelState {
  explicit ChannelState(std::size_t cap) : capacity(cap) {}

  bool full() const { return capacity != 0 && queue.size() >= capacity; }

  std::mutex mutex;
  std::condition_variable not_empty;  // a value arrived or the last sender left
  std::condition_variable not_full;   // room was made or the receiver left
  std::deque<T> queue;
  const std::size_t capacity;  // 0: unbounded
  std::size_t senders = 1;
  bool receiver_alive = true;
};

}  // namespace detail

template <typename T>
class Sender {
 public:
  // A sender with no channel: every send fails as if the receiver were gone.
  Sender() = default;
  Sender(const Sender& other) : state_(other.state_) { retain(); }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(const Sender& other) {
    if (this != &other) {
      Sender copy(other);
      swap(copy);
    }
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      Sender taken(std::move(other));
      swap(taken);
    }
    return *this;
  }
  ~Sender() { release(); }

  // Queues `value`, waiting while a bounded channel is full. Returns false
  // (and drops the value) when the receiver is gone, also while waiting.
  bool send(T value) {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    state_->not_full.wait(lock, [&] { return !state_->receiver_alive || !state_->full(); });
    if (!state_->receiver_alive) return false;
    state_->queue.push_back(std::move(value));
    lock.unlock();
    state_->not_empty.notify_one();
    return true;
  }

  // Queues `value` without waiting; drops it when the channel is full or closed.
  TrySendResult try_send(T value) {
    if (!state_) return TrySendResult::Closed;
    std::unique_lock lock(state_->mutex);
    if (!state_->receiver_alive) return TrySendResult::Closed;
    if (state_->full()) return TrySendResult::Full;
    state_->queue.push_back(std::move(value));
    lock.unlock();
    state_->not_empty.notify_one();
    return TrySendResult::Sent;
  }

  // True when the receiver is gone (or this sender has no channel).
  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> make_channel<T>();
  friend std::pair<Sender<T>, Receiver<T>> make_bounded_channel<T>(std::size_t);

  void swap(Sender& other) noexcept { state_.swap(other.state_); }

  // Takes over the one sender that a new channel state counts.
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  void retain() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }

  void release() {
    if (!state_) return;
    bool last;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->not_empty.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  // A receiver with no channel: closed and empty.
  Receiver() = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // The next value, waiting for one; nothing once every sender is gone and
  // the channel is drained.
  std::optional<T> recv() {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    state_->not_empty.wait(lock, [&] { return ready(); });
    return take(lock);
  }

  // The next value if one is waiting; nothing otherwise.
  std::optional<T> try_recv() {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    return take(lock);
  }

  // As recv(), but gives up with nothing once `deadline` has passed.
  template <typename Clock, typename Duration>
  std::optional<T> recv_until(const std::chrono::time_point<Clock, Duration>& deadline) {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    state_->not_empty.wait_until(lock, deadline, [&] { return ready(); });
    return take(lock);
  }

  // As recv(), but gives up with nothing after `timeout`.
  template <typename Rep, typename Period>
  std::optional<T> recv_for(const std::chrono::duration<Rep, Period>& timeout) {
    return recv_until(steady_deadline_after(timeout));
  }

  // True when nothing more can arrive: every sender is gone and every value
  // sent has been received. Once true, it stays true.
  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->senders == 0 && state_->queue.empty();
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> make_channel<T>();
  friend std::pair<Sender<T>, Receiver<T>> make_bounded_channel<T>(std::size_t);

  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  bool ready() const { return !state_->queue.empty() || state_->senders == 0; }

  std::optional<T> take(std::unique_lock<std::mutex>& lock) {
    if (state_->queue.empty()) return std::nullopt;
    std::optional<T> value(std::move(state_->queue.front()));
    state_->queue.pop_front();
    const bool bounded = state_->capacity != 0;
    lock.unlock();
    if (bounded) state_->not_full.notify_one();
    return value;
  }

  // Wakes blocked senders and destroys what was never received, outside the
  // lock, since a value's destructor may itself use channels.
  void close() {
    if (!state_) return;
    std::deque<T> left;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      left.swap(state_->queue);
    }
    state_->not_full.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// An unbounded channel: send never waits.
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>(0);
  return {Sender<T>(state), Receiver<T>(state)};
}

// A channel that holds at most `capacity` values (a capacity of 0 is taken as
// 1); send waits and try_send reports Full while it holds that many.
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_bounded_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity == 0 ? 1 : capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace j4::core
