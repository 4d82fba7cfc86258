// The ORVO ingest call built from outside texts. A device id encoded as a path
// segment decodes back to itself, stays one segment (no "/", "?", "#", never
// "." or "..") and leaves ordinary ids alone; the ingest URL of a base address
// the HTTP client reads is read too, of the same origin, ending in that
// segment. The body is strict JSON carrying the notification's texts and its
// time, which reads back as the same instant. An RFC 3339 time that reads
// gives an instant that, written again, reads as itself. ORVO's reply: a 2xx
// status is "SENT"; any other is "FAILED" with a detail of valid UTF-8 that
// names the status and then holds at most the first 200 characters of the
// body as decoded, white space trimmed.

#include <fuzzer/FuzzedDataProvider.h>

#include "capture/ingest_pipeline.hpp"
#include "capture/orvo_ingest_request.hpp"
#include "core/http/http_url.hpp"
#include "core/http/path_segment.hpp"
#include "core/util/json.hpp"
#include "core/util/rfc3339.hpp"
#include "core/util/text.hpp"
#include "fuzz_check.hpp"

namespace {

namespace capture = j4::capture;
namespace http = j4::core::http;
namespace json = j4::core::json;

constexpr std::size_t kMaxText = 128;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of a segment, or nothing when a "%" is not followed by two
// upper-case hex digits.
std::optional<std::string> percent_decode(std::string_view segment) {
  std::string out;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] != '%') {
      out += segment[i];
      continue;
    }
    if (i + 2 >= segment.size() || hex_digit(segment[i + 1]) < 0 || hex_digit(segment[i + 2]) < 0) {
      return std::nullopt;
    }
    out += static_cast<char>(hex_digit(segment[i + 1]) * 16 + hex_digit(segment[i + 2]));
    i += 2;
  }
  return out;
}

bool is_ordinary_id(std::string_view id) {
  return !id.empty() && id.find_first_not_of('.') != std::string_view::npos &&
         std::ranges::all_of(id, [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_' || c == '.';
         });
}

void check_segment(const std::string& id) {
  const std::string segment = http::percent_encode_path_segment(id);
  FUZZ_CHECK(percent_decode(segment) == id);
  FUZZ_CHECK(segment.find_first_of("/?#\\ ") == std::string::npos);
  FUZZ_CHECK(segment != "." && segment != "..");
  FUZZ_CHECK(std::ranges::all_of(segment, [](char c) { return c > 0x20 && c < 0x7f; }));
  if (is_ordinary_id(id)) FUZZ_CHECK(segment == id);
}

void check_url(const std::string& base, const std::string& device) {
  const std::string url = capture::orvo_ingest_url(base, device);
  const std::string segment = http::percent_encode_path_segment(j4::core::trim(device));
  FUZZ_CHECK(url.ends_with(std::string(capture::kIngestPath) + segment));
  std::string_view trimmed = j4::core::trim(base);
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  FUZZ_CHECK(url.starts_with(trimmed));
  const auto base_url = http::parse_http_url(trimmed);
  if (!base_url) return;
  const auto ingest = http::parse_http_url(url);
  FUZZ_CHECK(ingest.has_value());
  FUZZ_CHECK(ingest->origin() == base_url->origin());
}

void check_body(FuzzedDataProvider& input) {
  capture::CapturedNotification notification;
  notification.source_app = input.ConsumeRandomLengthString(kMaxText);
  notification.app_label = input.ConsumeRandomLengthString(kMaxText);
  notification.title = input.ConsumeRandomLengthString(kMaxText);
  notification.text = input.ConsumeRandomLengthString(kMaxText);
  notification.posted_at_ms = input.ConsumeIntegral<std::int64_t>();
  const auto category =
      static_cast<j4::core::store::Category>(input.ConsumeIntegralInRange<int>(0, 3));

  const auto body = json::parse_strict(capture::orvo_ingest_body(notification, category));
  FUZZ_CHECK(body && body->is_object() && body->size() == 1);
  const json::Json* list = json::get_array(*body, "notifications");
  FUZZ_CHECK(list != nullptr && list->size() == 1);
  const json::Json& item = list->front();
  const auto carries = [&](std::string_view key, const std::string& text, bool optional) {
    const auto written = json::get_string(item, key);
    if (optional && j4::core::is_blank(text)) {
      FUZZ_CHECK(json::member(item, key) == nullptr);
      return;
    }
    FUZZ_CHECK(written.has_value());
    if (j4::core::is_valid_utf8(text)) FUZZ_CHECK(*written == text);
  };
  carries("app", notification.source_app, false);
  carries("appLabel", notification.app_label, true);
  carries("title", notification.title, true);
  carries("text", notification.text, true);
  FUZZ_CHECK(json::get_string(item, "category") == j4::core::store::category_name(category));

  const auto posted = json::get_string(item, "postedAt");
  FUZZ_CHECK(posted.has_value());
  // The years 0 to 9999 read back; earlier ones are written with a sign that
  // RFC 3339 does not have, and instants outside -9999 to 9999 as the epoch.
  constexpr std::int64_t kYear0Ms = -62'167'219'200'000;
  constexpr std::int64_t kYear10000Ms = 253'402'300'800'000;
  const std::int64_t at = notification.posted_at_ms;
  if (at >= kYear0Ms && at < kYear10000Ms) {
    FUZZ_CHECK(j4::core::parse_rfc3339_ms(*posted) == at);
  } else if (!posted->starts_with('-')) {
    FUZZ_CHECK(*posted == "1970-01-01T00:00:00.000Z");
  }
}

void check_time_text(const std::string& text) {
  const auto instant = j4::core::parse_rfc3339_ms(text);
  if (!instant) return;
  const std::string written = capture::format_utc_millis(*instant);
  if (written.starts_with('-') || (*instant != 0 && written == "1970-01-01T00:00:00.000Z")) {
    return;  // outside the years 0 to 9999 that both forms share
  }
  FUZZ_CHECK(j4::core::parse_rfc3339_ms(written) == instant);
  // The same instant told with a trailing "z" and as UTC reads alike.
  std::string lower = written;
  lower.back() = 'z';
  FUZZ_CHECK(j4::core::parse_rfc3339_ms(lower) == instant);
}

void check_reply(long status, std::string_view body) {
  const capture::IngestAttempt attempt = capture::read_ingest_reply(status, body);
  const std::string named = "HTTP " + std::to_string(status);
  FUZZ_CHECK(j4::core::is_valid_utf8(attempt.detail));
  FUZZ_CHECK(j4::core::trim(attempt.detail) == attempt.detail);
  if (status >= 200 && status <= 299) {
    FUZZ_CHECK(attempt.status == j4::core::store::ForwardStatus::Sent);
    FUZZ_CHECK(attempt.detail == named);
    return;
  }
  FUZZ_CHECK(attempt.status == j4::core::store::ForwardStatus::Failed);
  FUZZ_CHECK(attempt.detail.starts_with(named));
  if (attempt.detail.size() == named.size()) return;
  FUZZ_CHECK(attempt.detail[named.size()] == ' ');
  const std::string_view kept = std::string_view(attempt.detail).substr(named.size() + 1);
  FUZZ_CHECK(j4::core::count_code_points(kept) <= capture::kDetailBodyChars);
  FUZZ_CHECK(j4::core::decode_utf8_lossy(body).starts_with(kept));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  switch (input.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
      check_segment(input.ConsumeRemainingBytesAsString());
      break;
    case 1: {
      const std::string base = input.ConsumeRandomLengthString(kMaxText);
      check_url(base, input.ConsumeRemainingBytesAsString());
      break;
    }
    case 2:
      check_body(input);
      break;
    case 3:
      check_time_text(input.ConsumeRemainingBytesAsString());
      break;
    default: {
      const long status = input.ConsumeIntegralInRange<long>(100, 599);
      check_reply(status, input.ConsumeBytesAsString(capture::kIngestReplyCap));
      break;
    }
  }
  return 0;
}
