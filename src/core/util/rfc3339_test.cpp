/*
 * Table tests for parse_rfc3339_ms: one table of texts with the Unix milliseconds each must give,
 * and one of texts that must give nothing. Each expectation streams its input text, so a failing
 * row names itself.
 */
#include "core/util/rfc3339.hpp"

#include <gtest/gtest.h>

namespace j4::core {
namespace {

// 2024-03-09T07:05:00Z
constexpr std::int64_t kMorning = 1709967900000;

TEST(Rfc3339, ReadsTheFormsTheServiceSends) {
  // The offset rows reach kMorning by taking the offset away. 09:05 at +02:00 is 07:05 UTC, and
  // 04:35 at -02:30 is 07:05. 06:59 on the 10th at +23:54 is 07:05 on the 9th. The pre-epoch row
  // lies 0.5 ms before the epoch, which floors to -1.
  const struct {
    const char* text;
    std::int64_t ms;
  } cases[] = {
      {"2024-03-09T07:05:00Z", kMorning},
      {"2024-03-09t07:05:00z", kMorning},
      {"2024-03-09 07:05:00Z", kMorning},
      {"2024-03-09T07:05:00.123Z", kMorning + 123},
      // Six and nine fraction digits: refused by the library at millisecond precision.
      {"2024-03-09T07:05:00.123456Z", kMorning + 123},
      {"2024-03-09T07:05:00.999999999Z", kMorning + 999},
      {"2024-03-09T07:05:00.5Z", kMorning + 500},
      {"2024-03-09T09:05:00+02:00", kMorning},
      {"2024-03-09T04:35:00-02:30", kMorning},
      {"2024-03-10T06:59:00+23:54", kMorning},
      {"1970-01-01T00:00:00Z", 0},
      // Before the epoch the fraction still floors towards the earlier millisecond.
      {"1969-12-31T23:59:59.9995Z", -1},
      {"2024-02-29T00:00:00Z", 1709164800000},
      {"9999-12-31T23:59:59.999Z", 253402300799999},
      {"0000-01-01T00:00:00Z", -62167219200000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_rfc3339_ms(c.text), c.ms) << c.text;
  }
}

// Each row breaks one rule of the accepted form: a missing part, a short field, a wrong separator,
// an empty or overlong fraction, an offset without a colon or out of range, a field out of range,
// an impossible date, or extra characters around the text.
TEST(Rfc3339, RefusesEverythingElse) {
  const char* const cases[] = {
      "",
      "2024-03-09",
      "2024-03-09T07:05:00",  // no zone
      "2024-03-09T07:05Z",
      "2024-3-09T07:05:00Z",
      "2024-03-09T7:05:00Z",
      "2024-03-09X07:05:00Z",
      "2024-03-09T07:05:00.Z",
      "2024-03-09T07:05:00.1234567890Z",  // finer than a nanosecond
      "2024-03-09T07:05:00,5Z",
      "2024-03-09T07:05:00+0200",
      "2024-03-09T07:05:00+24:00",
      "2024-03-09T07:05:00+02:60",
      "2024-03-09T24:00:00Z",
      "2024-03-09T07:60:00Z",
      "2024-03-09T07:05:60Z",
      "2023-02-29T00:00:00Z",
      "2024-02-30T00:00:00Z",
      "2024-13-01T00:00:00Z",
      "2024-00-01T00:00:00Z",
      " 2024-03-09T07:05:00Z",
      "2024-03-09T07:05:00Z ",
      "+2024-03-09T07:05:00Z",
      "2024-03-09T07:05:00ZZ",
  };
  for (const char* text : cases) {
    EXPECT_EQ(parse_rfc3339_ms(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace j4::core
