#pragma once
// The stop flag of one media session: a one-way latch that the worker, the
// session watcher, the media link and its audio thread all hold. Once set it
// stays set; each holder ends on it.

#include <atomic>
#include <memory>

namespace j4::portable {

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// A new flag, not set.
inline StopFlag make_stop_flag() { return std::make_shared<std::atomic<bool>>(false); }

}  // namespace j4::portable
