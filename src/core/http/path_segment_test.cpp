#include "core/http/path_segment.hpp"

#include <gtest/gtest.h>

namespace j4::core::http {
namespace {

TEST(PathSegment, WhatWouldLeaveTheSegmentIsEncodedAndOrdinaryIdsAreNot) {
  const struct {
    std::string_view in;
    const char* out;
  } cases[] = {
      {"space-1", "space-1"},
      {"Dev_1.a~b:c@d!$&'()*+,;=", "Dev_1.a~b:c@d!$&'()*+,;="},
      {"a/../b", "a%2F..%2Fb"},
      {"x?y#z", "x%3Fy%23z"},
      {"50% off", "50%25%20off"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"...x", "...x"},
      {"a\\b\"c", "a%5Cb%22c"},
      {"ção", "%C3%A7%C3%A3o"},
      {std::string_view("a\0b\r\n", 5), "a%00b%0D%0A"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(percent_encode_path_segment(c.in), c.out);
  }
}

}  // namespace
}  // namespace j4::core::http
