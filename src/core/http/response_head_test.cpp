#include "core/http/response_head.hpp"

#include <gtest/gtest.h>

namespace j4::core::http {
namespace {

TEST(ResponseHeadReader, CollectsHeadersOfTheFinalHead) {
  ResponseHeadReader reader;
  for (const char* line : {"HTTP/1.1 100 Continue\r\n", "X-Early: 1\r\n"}) {
    EXPECT_FALSE(reader.add_line(line));
  }
  EXPECT_TRUE(reader.add_line("\r\n"));
  for (const char* line :
       {"HTTP/1.1 200 OK\r\n", "Content-Type:  text/plain \r\n", "X-Long: first\r\n",
        "\t second \r\n", "not a header\r\n", ": no name\r\n", "X-Empty:\r\n"}) {
    EXPECT_FALSE(reader.add_line(line));
  }
  EXPECT_TRUE(reader.add_line("\r\n"));
  EXPECT_EQ(reader.headers(),
            (std::vector<Header>{
                {"Content-Type", "text/plain"}, {"X-Long", "first second"}, {"X-Empty", ""}}));
}

TEST(AnnouncedBodyLength, ReadsOnlyAPlainAgreedContentLength) {
  struct Case {
    std::vector<Header> headers;
    std::optional<std::uint64_t> length;
  };
  const std::vector<Case> cases = {
      {{{"Content-Length", "42"}}, 42},
      {{{"content-length", "0"}}, 0},
      {{{"Content-Length", "42"}, {"Content-Length", "42"}}, 42},
      {{{"Content-Length", "42"}, {"Content-Length", "43"}}, std::nullopt},
      {{{"Content-Length", "+42"}}, std::nullopt},
      {{{"Content-Length", "4 2"}}, std::nullopt},
      {{{"Content-Length", ""}}, std::nullopt},
      {{{"Content-Length", "99999999999999999999999"}}, std::nullopt},
      {{{"Content-Length", "42"}, {"Transfer-Encoding", "chunked"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(announced_body_length(c.headers), c.length)
        << (c.headers.empty() ? "" : c.headers[0].value);
  }
}

}  // namespace
}  // namespace j4::core::http
