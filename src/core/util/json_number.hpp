#pragma once
// A JSON number read from its text.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace j4::core::json {

// A JSON number as written. An integer without fraction or exponent keeps its
// exact value when it fits 64 bits: unsigned when it is not negative, signed
// when it is (and for "-0"). Any other number is the nearest double: one
// beyond the range of a double (1e400) is infinite and one too small for it
// (1e-400) zero, each with its sign.
struct JsonNumber {
  std::variant<std::uint64_t, std::int64_t, double> value;

  bool is_integer() const { return !std::holds_alternative<double>(value); }
  // The value as a double (the nearest one for an integer above 2^53).
  double as_double() const;
  friend bool operator==(const JsonNumber&, const JsonNumber&) = default;
};

// Reads `text`, which must be exactly one number as JSON writes it (an
// optional minus, no leading zero, digits after a point and in an exponent;
// nothing before or after); nothing otherwise.
std::optional<JsonNumber> parse_json_number(std::string_view text);

}  // namespace j4::core::json
