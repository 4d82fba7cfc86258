#pragma once
// The stop flag of one media session: a one-way latch that the worker, the
// session watcher, the media link and its audio thread all hold. Once set it
// stays set; each holder ends on it.

#include <atomic>
#include <chrono>
#include <memory>

namespace j4::portable {

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// A new flag, not set.
inline StopFlag make_stop_flag() { return std::make_shared<std::atomic<bool>>(false); }

// Waits `duration`, looking at the flag every 10 ms. False when the flag was
// set before or during the wait.
bool pause_unless_stopped(std::chrono::milliseconds duration, const std::atomic<bool>& stop);

}  // namespace j4::portable
