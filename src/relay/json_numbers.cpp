#include "relay/json_numbers.hpp"

#include <cmath>
#include <limits>

namespace j4::relay {

std::uint64_t saturating_u64(double value) {
  if (!(value > 0)) return 0;  // negative, zero or NaN
  // 2^64 is exact as a double; anything at or above it does not fit.
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

std::int64_t saturating_i64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::optional<double> number_as_double(const core::json::Json& value) {
  if (!value.is_number()) return std::nullopt;
  if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
  return value.get<double>();
}

std::optional<std::int64_t> number_as_i64(const core::json::Json& value) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(v > max ? max : v);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    const double v = value.get<double>();
    if (!std::isfinite(v)) return std::nullopt;
    return saturating_i64(v);
  }
  return std::nullopt;
}

std::uint64_t count_or_zero(const core::json::Json* value) {
  if (value == nullptr) return 0;
  const auto number = number_as_double(*value);
  if (!number || !std::isfinite(*number)) return 0;
  return saturating_u64(*number);
}

}  // namespace j4::relay
