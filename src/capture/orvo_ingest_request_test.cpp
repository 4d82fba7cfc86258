#include "capture/orvo_ingest_request.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace j4::capture {
namespace {

using core::store::Category;

TEST(OrvoIngestRequestTest, TheUrlJoinsTheTrimmedBaseAndTheDeviceIdAsOneSegment) {
  const struct {
    const char* base;
    const char* device;
    const char* url;
  } cases[] = {
      {"https://orvo.example", "dev-1",
       "https://orvo.example/public/v1/notifications/ingest/dev-1"},
      {" https://orvo.example/// ", " dev-1\t",
       "https://orvo.example/public/v1/notifications/ingest/dev-1"},
      {"http://127.0.0.1:8080/api/", "Dev_1.a~b:c@d!$&'()*+,;=",
       "http://127.0.0.1:8080/api/public/v1/notifications/ingest/Dev_1.a~b:c@d!$&'()*+,;="},
      // What would leave the segment is encoded.
      {"https://o.example", "a/../b",
       "https://o.example/public/v1/notifications/ingest/a%2F..%2Fb"},
      {"https://o.example", "x?y#z", "https://o.example/public/v1/notifications/ingest/x%3Fy%23z"},
      {"https://o.example", "50% off",
       "https://o.example/public/v1/notifications/ingest/50%25%20off"},
      {"https://o.example", "..", "https://o.example/public/v1/notifications/ingest/%2E%2E"},
      {"https://o.example", ".", "https://o.example/public/v1/notifications/ingest/%2E"},
      {"https://o.example", "ção",
       "https://o.example/public/v1/notifications/ingest/%C3%A7%C3%A3o"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    EXPECT_EQ(orvo_ingest_url(c.base, c.device), c.url);
  }
}

TEST(OrvoIngestRequestTest, PostedAtIsUtcWithMillisecondsAndTheEpochOutsideFourDigitYears) {
  const struct {
    std::int64_t ms;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1709967900123, "2024-03-09T07:05:00.123Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {253402300799999, "9999-12-31T23:59:59.999Z"},
      {253402300800000, "1970-01-01T00:00:00.000Z"},
      {-377705116800000, "-9999-01-01T00:00:00.000Z"},
      {-377705116800001, "1970-01-01T00:00:00.000Z"},
      {-62135596800000, "0001-01-01T00:00:00.000Z"},
      {std::numeric_limits<std::int64_t>::max(), "1970-01-01T00:00:00.000Z"},
      {std::numeric_limits<std::int64_t>::min(), "1970-01-01T00:00:00.000Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(format_utc_millis(c.ms), c.text);
  }
}

TEST(OrvoIngestRequestTest, TheBodyHasItsKeysInOrderAndLeavesBlankTextsOut) {
  CapturedNotification n{"org.app", " App ", "Compra", "R$ 1\n\"ok\"", 1709967900123};
  EXPECT_EQ(
      orvo_ingest_body(n, Category::Purchase),
      R"({"notifications":[{"app":"org.app","appLabel":" App ","title":"Compra",)"
      R"("text":"R$ 1\n\"ok\"","category":"PURCHASE","postedAt":"2024-03-09T07:05:00.123Z"}]})");
  CapturedNotification blank{"org.app", " ", "", "\u00a0 só texto", 0};
  EXPECT_EQ(orvo_ingest_body(blank, Category::System),
            "{\"notifications\":[{\"app\":\"org.app\",\"text\":\"\u00a0 só texto\","
            R"("category":"SYSTEM","postedAt":"1970-01-01T00:00:00.000Z"}]})");
}

}  // namespace
}  // namespace j4::capture
