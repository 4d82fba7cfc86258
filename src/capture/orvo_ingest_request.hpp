#pragma once
// The ORVO ingest call: where it goes and what it carries.
//
// URL: the base address trimmed of white space and then of every trailing
// "/", then "/public/v1/notifications/ingest/", then the device id trimmed of
// white space and percent-encoded as one path segment.
//
// Body (compact JSON, keys in this order, the optional ones only when their
// text is not blank, every text sent untrimmed):
//   {"notifications":[{"app":"<source_app>","appLabel":"<app_label>",
//     "title":"<title>","text":"<text>","category":"PURCHASE",
//     "postedAt":"2024-03-09T07:05:00.000Z"}]}

#include <cstdint>
#include <string>
#include <string_view>

#include "capture/captured_notification.hpp"
#include "core/store/text_enums.hpp"

namespace j4::capture {

inline constexpr std::string_view kIngestPath = "/public/v1/notifications/ingest/";
inline constexpr std::string_view kIngestTokenHeader = "x-j4-ingest-token";

// The ingest URL of the pairing's base address and device id.
std::string orvo_ingest_url(std::string_view base_url, std::string_view device_id);

// `unix_ms` as "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC, every field zero-padded (a
// year before 0 with a minus sign); "1970-01-01T00:00:00.000Z" for an instant
// outside the years -9999 to 9999.
std::string format_utc_millis(std::int64_t unix_ms);

// The body of the ingest call for one notification.
std::string orvo_ingest_body(const CapturedNotification& notification,
                             core::store::Category category);

}  // namespace j4::capture
