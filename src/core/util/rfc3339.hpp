#pragma once
// RFC 3339 date-times ("2024-03-09T07:05:00Z", "2024-03-09T07:05:00.123456+02:00")
// read as Unix milliseconds.

#include <cstdint>
#include <optional>
#include <string_view>

namespace j4::core {

// The instant `text` names, in Unix milliseconds: "YYYY-MM-DD", "T" (or "t" or
// a blank), "hh:mm:ss", an optional fraction of 1 to 9 digits, then "Z", "z"
// or "+hh:mm" / "-hh:mm". The fraction is read to the nanosecond, then the
// instant is floored to the millisecond. Nothing for any other text, an
// impossible date (30 February), hours above 23, minutes or seconds above 59,
// or an offset above 23:59.
std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text);

}  // namespace j4::core
