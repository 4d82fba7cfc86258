#include "core/http/redirect_rules.hpp"

#include <gtest/gtest.h>

namespace j4::core::http {
namespace {

HttpUrl url(const char* text) { return *parse_http_url(text); }

TEST(NextHop, RewritesMethodAndBodyLikeBrowsers) {
  struct Case {
    const char* method;
    long status;
    const char* next_method;
    bool keeps_body;
  };
  for (const Case& c : {
           Case{"POST", 301, "GET", false},
           Case{"POST", 302, "GET", false},
           Case{"POST", 303, "GET", false},
           Case{"PUT", 303, "GET", false},
           Case{"HEAD", 303, "HEAD", true},
           Case{"PUT", 302, "PUT", true},
           Case{"POST", 307, "POST", true},
           Case{"POST", 308, "POST", true},
       }) {
    const Hop current{c.method,
                      url("http://a.test/x"),
                      "body",
                      {{"Content-Type", "application/json"}, {"X-Token", "t"}}};
    const Hop next = next_hop(current, c.status, url("http://a.test/y"));
    EXPECT_EQ(next.method, c.next_method) << c.method << " " << c.status;
    EXPECT_EQ(next.body.has_value(), c.keeps_body) << c.method << " " << c.status;
    const std::size_t headers = c.keeps_body ? 2 : 1;
    EXPECT_EQ(next.headers.size(), headers) << c.method << " " << c.status;
    EXPECT_EQ(next.url.url, "http://a.test/y");
  }
}

TEST(HeadersForOrigin, GoOnlyToTheFirstOrigin) {
  const std::vector<Header> headers = {{"Authorization", "secret"}};
  const HttpUrl first = url("http://a.test/");
  EXPECT_EQ(headers_for_origin(headers, first, url("http://A.test:80/other")), headers);
  EXPECT_TRUE(headers_for_origin(headers, first, url("https://a.test/")).empty());
  EXPECT_TRUE(headers_for_origin(headers, first, url("http://a.test:8080/")).empty());
  EXPECT_TRUE(headers_for_origin(headers, first, url("http://b.a.test/")).empty());
}

}  // namespace
}  // namespace j4::core::http
