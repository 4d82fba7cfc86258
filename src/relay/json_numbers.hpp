#pragma once
// Saturating conversions of JSON numbers received from the relay service and
// from Ollama.

#include <cstdint>
#include <optional>

#include "core/util/json_number.hpp"

namespace j4::relay {

// Truncates toward zero; negative values and NaN give 0, values above the
// range give the maximum.
std::uint64_t saturating_u64(double value);

// Truncates toward zero, saturating at both limits; NaN gives 0.
std::int64_t saturating_i64(double value);

// A JSON integer as a signed value (an unsigned one above the signed maximum
// gives the maximum), a finite float truncated with saturation; nothing for a
// non-finite float (1e400 reads as infinite).
std::optional<std::int64_t> number_as_i64(const core::json::JsonNumber& value);

// A count: a number read as a double and truncated into an unsigned integer
// (saturating); 0 when it is missing (not a number), negative or not finite.
std::uint64_t count_or_zero(const std::optional<core::json::JsonNumber>& value);

}  // namespace j4::relay
