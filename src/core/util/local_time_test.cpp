/*
 * Checks format_local_time under several TZ settings, the edges of its supported range, and where
 * usable_utc_offset falls back to UTC. ScopedTimeZone sets TZ and calls tzset so the C library
 * rereads it, and each case gets its own scope.
 */
#include "core/util/local_time.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace j4::core {
namespace {

// Sets TZ for the test and puts the previous value back afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // saved_ stays empty when TZ was unset, so the destructor unsets it again instead of leaving
    // an empty value.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// 9999-12-31T23:59:59Z and -32767-01-01T00:00:00Z, in milliseconds.
constexpr std::int64_t kLatestMs = 253402300799LL * 1000;
// These are the range bounds of local_time.cpp, in milliseconds.
constexpr std::int64_t kEarliestMs = -1096193779200LL * 1000;

struct Case {
  const char* zone;
  std::int64_t unix_ms;
  const char* expected;
};

// "<-03>3" is a POSIX zone 3 hours west of UTC, and "<+0530>-5:30" is 5 h 30 east. -60001 ms
// floors to -61 s, which is 23:58:59, so the result is "23:58".
TEST(FormatLocalTime, FormatsDayMonthHourMinuteInTheLocalZone) {
  const Case cases[] = {
      {"UTC", 0, "01/01 00:00"},
      {"<-03>3", 0, "31/12 21:00"},
      {"America/Sao_Paulo", 0, "31/12 21:00"},
      {"UTC", 1741503900000, "09/03 07:05"},  // 2025-03-09T07:05:00Z
      {"<-03>3", 1741503900000, "09/03 04:05"},
      {"UTC", 1741503959999, "09/03 07:05"},           // seconds are dropped, not rounded
      {"<+0530>-5:30", 1741503900000, "09/03 12:35"},  // half-hour offsets
      {"UTC", -1, "31/12 23:59"},                      // negative times round down
      {"UTC", -60000, "31/12 23:59"},
      {"UTC", -60001, "31/12 23:58"},
      {"<-03>3", -86400000, "30/12 21:00"},
      {"UTC", kLatestMs + 999, "31/12 23:59"},
      {"UTC", kEarliestMs, "01/01 00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.unix_ms));
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(format_local_time(c.unix_ms), c.expected);
  }
}

// kLatestMs + 1000 is one second past the last supported second. kEarliestMs - 1 floors to the
// second before the first one.
TEST(FormatLocalTime, InstantsOutsideTheSupportedYearsGiveNothing) {
  ScopedTimeZone zone("UTC");
  const std::int64_t cases[] = {
      kLatestMs + 1000,
      kEarliestMs - 1,
      std::numeric_limits<std::int64_t>::max(),
      std::numeric_limits<std::int64_t>::min(),
  };
  for (const auto unix_ms : cases) {
    SCOPED_TRACE(unix_ms);
    EXPECT_EQ(format_local_time(unix_ms), "");
  }
}

// The bound is exclusive both ways: 93599 seconds is kept, while 93600 or -93600 falls back to 0.
TEST(FormatLocalTime, OffsetsOfTwentySixHoursOrMoreFallBackToUtc) {
  const struct {
    std::optional<std::int64_t> offset;
    std::int64_t used;
  } cases[] = {
      {std::nullopt, 0},
      {0, 0},
      {-3 * 3600, -3 * 3600},
      {26 * 3600 - 1, 26 * 3600 - 1},
      {26 * 3600, 0},
      {-26 * 3600, 0},
      {-26 * 3600 + 1, -26 * 3600 + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset.value_or(-1));
    EXPECT_EQ(usable_utc_offset(c.offset), c.used);
  }
}

}  // namespace
}  // namespace j4::core
