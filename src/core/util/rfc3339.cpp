#include "core/util/rfc3339.hpp"

#include <date/date.h>

#include <chrono>
#include <sstream>
#include <string>

namespace j4::core {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number written by the `count` digits at `pos`; nothing when one is not a digit.
std::optional<int> digits_at(std::string_view text, std::size_t pos, std::size_t count) {
  if (pos + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (!is_digit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Minutes east of UTC of the trailing zone designator, which is cut off `text`.
std::optional<int> take_offset_minutes(std::string_view& text) {
  if (text.empty()) return std::nullopt;
  if (text.back() == 'Z' || text.back() == 'z') {
    text.remove_suffix(1);
    return 0;
  }
  if (text.size() < 6) return std::nullopt;
  const std::size_t at = text.size() - 6;
  const char sign = text[at];
  if ((sign != '+' && sign != '-') || text[at + 3] != ':') return std::nullopt;
  const auto hours = digits_at(text, at + 1, 2);
  const auto minutes = digits_at(text, at + 4, 2);
  if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  text.remove_suffix(6);
  const int offset = *hours * 60 + *minutes;
  return sign == '-' ? -offset : offset;
}

// The calendar day of "YYYY-MM-DD" through the date library, which refuses
// days the month does not have.
std::optional<date::sys_days> parse_day(std::string_view text) {
  std::istringstream in{std::string(text)};
  date::sys_days day;
  in >> date::parse("%Y-%m-%d", day);
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  return day;
}

// "hh:mm:ss[.fraction]" at nanosecond precision through the date library: at
// millisecond precision it would stop after three fraction digits.
std::optional<nanoseconds> parse_time_of_day(std::string_view text) {
  std::istringstream in{std::string(text)};
  nanoseconds since_midnight{};
  in >> date::parse("%H:%M:%S", since_midnight);
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  return since_midnight;
}

}  // namespace

std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text) {
  const auto offset = take_offset_minutes(text);
  if (!offset) return std::nullopt;

  // The fixed shape first: the library alone would take "2024-3-9" or "7:5:0".
  constexpr std::size_t kFixed = 19;  // "YYYY-MM-DDThh:mm:ss"
  if (text.size() < kFixed) return std::nullopt;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 11u, 12u, 14u, 15u, 17u, 18u}) {
    if (!is_digit(text[i])) return std::nullopt;
  }
  if (text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':') return std::nullopt;
  const char separator = text[10];
  if (separator != 'T' && separator != 't' && separator != ' ') return std::nullopt;
  if (*digits_at(text, 11, 2) > 23 || *digits_at(text, 14, 2) > 59 ||
      *digits_at(text, 17, 2) > 59) {
    return std::nullopt;
  }
  std::string_view fraction = text.substr(kFixed);
  if (!fraction.empty()) {
    if (fraction.size() < 2 || fraction.size() > 10 || fraction[0] != '.') return std::nullopt;
    for (char c : fraction.substr(1)) {
      if (!is_digit(c)) return std::nullopt;
    }
  }

  const auto day = parse_day(text.substr(0, 10));
  const auto time = parse_time_of_day(text.substr(11));
  if (!day || !time) return std::nullopt;
  const auto day_ms = std::chrono::duration_cast<milliseconds>(day->time_since_epoch());
  const auto instant =
      day_ms + std::chrono::floor<milliseconds>(*time) - std::chrono::minutes(*offset);
  return instant.count();
}

}  // namespace j4::core
