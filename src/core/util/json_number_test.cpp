/*
 * Tests parse_json_number: grammar that must pass or fail, the choice between exact integers and
 * doubles at the 64-bit limits and at the limits of a double's range, and as_double's rounding.
 * Each case streams its text so that a failure names the input.
 */
#include "core/util/json_number.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace j4::core::json {
namespace {

TEST(ParseJsonNumber, TakesOnlyTheGrammarOfJson) {
  for (const char* text :
       {"0", "-0", "7", "-7", "10", "0.5", "-0.0", "1e5", "1E+5", "1e-05", "123.456e78", "0e0"}) {
    EXPECT_TRUE(parse_json_number(text).has_value()) << text;
  }
  for (const char* text :
       {"",    "-",     "+1",    "01", "-01", "00",  ".5",       "5.",        "1e",    "1e+", "1E-",
        "0x1", "1.5.2", "1e5e5", " 1", "1 ",  "NaN", "Infinity", "-Infinity", "1_000", "١"}) {
    EXPECT_FALSE(parse_json_number(text).has_value()) << text;
  }
}

TEST(ParseJsonNumber, KeepsIntegersExactAndOthersAsTheNearestDouble) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const struct {
    const char* text;
    JsonNumber expected;
  } cases[] = {
      {"0", {std::uint64_t{0}}},
      {"-0", {std::int64_t{0}}},
      {"18446744073709551615", {std::numeric_limits<std::uint64_t>::max()}},
      {"18446744073709551616", {18446744073709551616.0}},
      {"-9223372036854775808", {std::numeric_limits<std::int64_t>::min()}},
      {"-9223372036854775809", {-9223372036854775809.0}},
      {"1.0", {1.0}},
      {"1.7976931348623157e308", {1.7976931348623157e308}},
      {"1.7976931348623159e308", {kInf}},
      {"1e400", {kInf}},
      {"-1e400", {-kInf}},
      {"1e99999999999999999999", {kInf}},
      {"0.000001e-400", {0.0}},
      {"-1e-400", {-0.0}},
      {"0e99999999999999999999", {0.0}},
      {"5e-324", {4.9406564584124654e-324}},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_json_number(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    // Variant equality compares the alternative as well as the value, so an unsigned 0 does not
    // match a signed 0; but -0.0 equals 0.0, which is why the sign is checked separately below.
    EXPECT_EQ(parsed->value, c.expected.value) << c.text;
    if (const auto* d = std::get_if<double>(&parsed->value)) {
      EXPECT_EQ(std::signbit(*d), std::signbit(std::get<double>(c.expected.value))) << c.text;
    }
  }
  // A number of many digits, past any double.
  const std::string long_one = "1" + std::string(400, '0');
  // A 401-digit integer overflows the integer path, and its place of 401 sends the out-of-range
  // double to infinity.
  EXPECT_EQ(parse_json_number(long_one)->value, (JsonNumber{kInf}.value));
}

TEST(ParseJsonNumber, AsDoubleRoundsLargeIntegers) {
  // uint64 max is 2^64 - 1, and the nearest double to it is 2^64.
  EXPECT_EQ((JsonNumber{std::numeric_limits<std::uint64_t>::max()}.as_double()),
            18446744073709551616.0);
  EXPECT_EQ((JsonNumber{std::int64_t{-3}}.as_double()), -3.0);
}

}  // namespace
}  // namespace j4::core::json
