#pragma once
// How long a test waits for what should come at once before it calls it a
// hang. It only bounds a hang, never measures how fast anything is, so it is
// generous: a busy machine under ThreadSanitizer must never reach it.

#include <chrono>

namespace j4::testing {

inline constexpr std::chrono::seconds kHangBound{60};

}  // namespace j4::testing
