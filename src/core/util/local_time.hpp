#pragma once
// Local wall-clock texts for list rows and status lines.

#include <cstdint>
#include <optional>
#include <string>

namespace j4::core {

// Offsets of this size or more either way are taken as broken time-zone data.
inline constexpr std::int64_t kMaxUtcOffsetSeconds = 26 * 3600;

// The UTC offset to use for a conversion: `offset_seconds` when the conversion
// gave one below kMaxUtcOffsetSeconds either way, otherwise 0 (UTC).
std::int64_t usable_utc_offset(std::optional<std::int64_t> offset_seconds);

// "dd/mm HH:MM" (24-hour clock, no year, no seconds) of `unix_ms` in the local
// time zone (the TZ rules of the C library); milliseconds before the epoch
// round towards the earlier minute. An instant before year -32767 or after
// 9999-12-31 23:59:59 UTC gives an empty text.
std::string format_local_time(std::int64_t unix_ms);

}  // namespace j4::core
