/*
 * Turns a Unix time in milliseconds into a local "dd/mm HH:MM" text. The milliseconds are floored
 * to whole seconds and bounded to the years the date library covers. The C library's local offset
 * for that instant is then added, and the result is split into a calendar day and a time of day.
 */
#include "core/util/local_time.hpp"

#include <date/date.h>
#include <fmt/format.h>

#include <chrono>
#include <ctime>

namespace j4::core {
namespace {

using Seconds = std::chrono::duration<std::int64_t>;
using SysSeconds = std::chrono::time_point<std::chrono::system_clock, Seconds>;

// 9999-12-31T23:59:59Z.
constexpr std::int64_t kLatestSecond = 253402300799;

// The first second of January 1 in the date library's earliest year, counted from the epoch. It is
// recomputed on every call.
std::int64_t earliest_second() {
  const date::sys_days first = date::year::min() / date::January / 1;
  return std::chrono::duration_cast<Seconds>(first.time_since_epoch()).count();
}

// Rounds towards minus infinity where C++ division truncates towards zero. For example, -1 / 1000
// gives 0 with remainder -1, so the result becomes -1, the second before the epoch.
std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  return (value % divisor < 0) ? quotient - 1 : quotient;
}

// The C library's offset of local time from UTC at `seconds`; nothing when it
// cannot convert that instant.
std::optional<std::int64_t> local_offset(std::int64_t seconds) {
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return std::nullopt;
  return static_cast<std::int64_t>(local.tm_gmtoff);
}

}  // namespace

std::int64_t usable_utc_offset(std::optional<std::int64_t> offset_seconds) {
  if (!offset_seconds) return 0;
  const std::int64_t offset = *offset_seconds;
  if (offset >= kMaxUtcOffsetSeconds || offset <= -kMaxUtcOffsetSeconds) return 0;
  return offset;
}

std::string format_local_time(std::int64_t unix_ms) {
  const std::int64_t seconds = floor_div(unix_ms, 1000);
  // The check comes before the offset is added, so seconds + offset, never more than 26 hours
  // away, cannot overflow. The int64 extremes give an empty text here.
  if (seconds > kLatestSecond || seconds < earliest_second()) return {};
  const std::int64_t offset = usable_utc_offset(local_offset(seconds));
  const SysSeconds local{Seconds(seconds + offset)};
  const auto day = date::floor<date::days>(local);
  const date::year_month_day ymd{day};
  // Subtracting the floored day leaves 0 to 86399 seconds, so hh_mm_ss always gets a non-negative
  // time of day.
  const date::hh_mm_ss<Seconds> time{local - day};
  return fmt::format("{:02}/{:02} {:02}:{:02}", static_cast<unsigned>(ymd.day()),
                     static_cast<unsigned>(ymd.month()), time.hours().count(),
                     time.minutes().count());
}

}  // namespace j4::core
