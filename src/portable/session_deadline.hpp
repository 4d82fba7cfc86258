#pragma once
// When a media session must end unless its worker refreshes it: a monotonic
// instant in milliseconds (core::Clock::monotonic_ms) behind a lock, written
// by the worker and read by the session watcher.

#include <cstdint>
#include <memory>

#include "portable/locked_value.hpp"

namespace j4::portable {

using SessionDeadline = LockedValue<std::int64_t>;
using SharedDeadline = std::shared_ptr<SessionDeadline>;

}  // namespace j4::portable
