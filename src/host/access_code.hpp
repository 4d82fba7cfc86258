#pragma once
// The one-time access code with which the desktop approves a console's
// request: exactly 8 decimal digits, leading zeros kept ("00012345").

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/util/error.hpp"

namespace j4::host {

// Fills the bytes from a random source; error "random_unavailable".
using RandomFill = std::function<core::Status(std::span<std::uint8_t> bytes)>;

// Draws at or above this are discarded: it is the largest multiple of
// 100,000,000 that a 32-bit number can reach, so every code is equally likely.
inline constexpr std::uint32_t kAccessCodeDrawLimit = 4'200'000'000U;

// Takes 4 bytes from `fill` (the system's key-grade generator when empty) as
// an unsigned 32-bit number, drawing again while it is kAccessCodeDrawLimit
// or more, and writes the number modulo 100,000,000 as 8 digits.
// Error "random_unavailable" when the source fails, or when it gives only
// discarded draws many times in a row (a stuck source, not bad luck).
core::Result<std::string> generate_access_code(const RandomFill& fill = {});

}  // namespace j4::host
