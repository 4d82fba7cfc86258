#pragma once
// Helpers for the audio tests: waiting for an outcome with a generous deadline,
// building captured packets, and running a loop on a thread of its own.
// Included by tests only.

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/util/thread.hpp"
#include "portable/audio_device.hpp"

namespace j4::portable::testing {

// Polls `done` until it holds or `limit` passes; its last answer.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A packet of float samples as a device would deliver it.
inline CapturedPacket float_packet(const std::vector<float>& samples, std::uint16_t channels) {
  CapturedPacket packet;
  for (float value : samples) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
      packet.data.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
  }
  packet.frames = samples.size() / channels;
  return packet;
}

inline CapturedPacket int16_packet(const std::vector<std::int16_t>& samples,
                                   std::uint16_t channels) {
  CapturedPacket packet;
  for (std::int16_t value : samples) {
    const auto bits = static_cast<std::uint16_t>(value);
    packet.data.push_back(static_cast<std::uint8_t>(bits & 0xFF));
    packet.data.push_back(static_cast<std::uint8_t>(bits >> 8));
  }
  packet.frames = samples.size() / channels;
  return packet;
}

// The result of a body run on its own thread, read once it has finished.
template <typename T>
class Background {
 public:
  explicit Background(std::move_only_function<T()> body) : state_(std::make_shared<State>()) {
    auto thread = core::start_thread("", [state = state_, body = std::move(body)]() mutable {
      T value = body();
      state->value = std::make_unique<T>(std::move(value));
      state->done.store(true);
    });
    if (thread) thread_ = std::move(*thread);
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  ~Background() { thread_.join_for(std::chrono::seconds(30)); }

  bool finished() const { return state_->done.load(); }

  // Waits up to `limit` for the body; its result, or nothing when it is still running.
  const T* wait(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    if (!thread_.join_for(limit)) return nullptr;
    return state_->done.load() ? state_->value.get() : nullptr;
  }

 private:
  struct State {
    std::atomic<bool> done{false};
    std::unique_ptr<T> value;
  };
  std::shared_ptr<State> state_;
  core::Thread thread_;
};

}  // namespace j4::portable::testing
