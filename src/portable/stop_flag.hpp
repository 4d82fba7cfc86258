#pragma once
// The stop of one media session: a one-way latch that the worker, the session
// watcher, the media link and its audio thread all hold. Once set it stays
// set; each holder ends on it.

#include <memory>

#include "core/util/stop_signal.hpp"

namespace j4::portable {

using StopFlag = std::shared_ptr<core::StopSignal>;

// A new flag, not set.
inline StopFlag make_stop_flag() { return std::make_shared<core::StopSignal>(); }

}  // namespace j4::portable
