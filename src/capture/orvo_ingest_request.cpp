#include "capture/orvo_ingest_request.hpp"

#include <date/date.h>
#include <fmt/format.h>

#include <chrono>

#include "core/http/path_segment.hpp"
#include "core/util/json.hpp"
#include "core/util/text.hpp"

namespace j4::capture {
namespace {

constexpr std::string_view kEpochText = "1970-01-01T00:00:00.000Z";

}  // namespace

std::string orvo_ingest_url(std::string_view base_url, std::string_view device_id) {
  std::string_view base = core::trim(base_url);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string url(base);
  url += kIngestPath;
  url += core::http::percent_encode_path_segment(core::trim(device_id));
  return url;
}

std::string format_utc_millis(std::int64_t unix_ms) {
  // 64-bit whatever the rep of std::chrono::milliseconds: the range spans 20,000 years.
  using UnixMs = std::chrono::duration<std::int64_t, std::milli>;
  const date::sys_time<UnixMs> earliest = date::sys_days{date::year{-9999} / date::January / 1};
  const date::sys_time<UnixMs> after_latest = date::sys_days{date::year{10000} / date::January / 1};
  if (unix_ms < earliest.time_since_epoch().count() ||
      unix_ms >= after_latest.time_since_epoch().count()) {
    return std::string(kEpochText);
  }
  const date::sys_time<UnixMs> when{UnixMs(unix_ms)};
  const auto day = date::floor<date::days>(when);
  const date::year_month_day ymd{day};
  const date::hh_mm_ss<UnixMs> time{when - day};
  const int year = static_cast<int>(ymd.year());
  return fmt::format("{}{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", year < 0 ? "-" : "",
                     year < 0 ? -year : year, static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()), time.hours().count(), time.minutes().count(),
                     time.seconds().count(), time.subseconds().count());
}

std::string orvo_ingest_body(const CapturedNotification& notification,
                             core::store::Category category) {
  core::json::OrderedJson item = core::json::OrderedJson::object();
  item["app"] = notification.source_app;
  if (!core::is_blank(notification.app_label)) item["appLabel"] = notification.app_label;
  if (!core::is_blank(notification.title)) item["title"] = notification.title;
  if (!core::is_blank(notification.text)) item["text"] = notification.text;
  item["category"] = std::string(core::store::category_name(category));
  item["postedAt"] = format_utc_millis(notification.posted_at_ms);
  core::json::OrderedJson body = core::json::OrderedJson::object();
  body["notifications"] = core::json::OrderedJson::array({std::move(item)});
  return core::json::dump(body);
}

}  // namespace j4::capture
