#include "core/http/request_headers.hpp"

#include <gtest/gtest.h>

namespace j4::core::http {
namespace {

TEST(RequestHeaders, RefusesWhatCouldSmuggleHeaders) {
  EXPECT_TRUE(is_sendable_header({"X-Token", "abc def"}));
  EXPECT_TRUE(is_sendable_header({"X-Empty", ""}));
  EXPECT_FALSE(is_sendable_header({"X-Token", "a\r\nX-Other: 1"}));
  EXPECT_FALSE(is_sendable_header({"X-Token", "a\nb"}));
  EXPECT_FALSE(is_sendable_header({"X-Token", std::string("a\0b", 3)}));
  EXPECT_FALSE(is_sendable_header({"", "v"}));
  EXPECT_FALSE(is_sendable_header({"X Token", "v"}));
  EXPECT_FALSE(is_sendable_header({"X-Token:", "v"}));
  EXPECT_TRUE(is_valid_method("PATCH"));
  EXPECT_FALSE(is_valid_method(""));
  EXPECT_FALSE(is_valid_method("GET /"));
}

TEST(RequestHeaders, CurlLineKeepsAnEmptyValue) {
  EXPECT_EQ(curl_header_line({"X-A", "1"}), "X-A: 1");
  EXPECT_EQ(curl_header_line({"X-A", ""}), "X-A;");
}

TEST(RequestHeaders, RedactsValuesFromText) {
  std::string text = "failed with token-123 and token-123, also ab";
  redact_header_values(text, {{"X-Token", "token-123"}, {"X-Short", "ab"}});
  EXPECT_EQ(text, "failed with [redacted] and [redacted], also ab");
  std::string nested = "keyredacted";
  redact_header_values(nested, {{"X", "redacted"}});
  EXPECT_EQ(nested, "key[redacted]");
}

}  // namespace
}  // namespace j4::core::http
