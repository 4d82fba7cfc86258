/*
 * Turns doubles and JSON numbers into 64-bit integers by truncating toward zero and clamping to
 * the range. A plain cast of an out-of-range double is undefined behaviour, so each bound is
 * checked first.
 */
#include "relay/json_numbers.hpp"

#include <cmath>
#include <limits>

namespace j4::relay {

std::uint64_t saturating_u64(double value) {
  // Any comparison with NaN is false, so this test also catches NaN.
  if (!(value > 0)) return 0;  // negative, zero or NaN
  // 2^64 is exact as a double; anything at or above it does not fit.
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

std::int64_t saturating_i64(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exact as a double; anything at or above it exceeds INT64_MAX.
  if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::optional<std::int64_t> number_as_i64(const core::json::JsonNumber& value) {
  if (const auto* u = std::get_if<std::uint64_t>(&value.value)) {
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(*u > max ? max : *u);
  }
  if (const auto* i = std::get_if<std::int64_t>(&value.value)) return *i;
  const double d = std::get<double>(value.value);
  // Infinities give no value here, unlike saturating_i64, which would clamp them.
  if (!std::isfinite(d)) return std::nullopt;
  return saturating_i64(d);
}

std::uint64_t count_or_zero(const std::optional<core::json::JsonNumber>& value) {
  if (!value) return 0;
  // Every kind of number goes through a double, so a count is truncated: 4.9 gives 4.
  const double number = value->as_double();
  if (!std::isfinite(number)) return 0;
  return saturating_u64(number);
}

}  // namespace j4::relay
