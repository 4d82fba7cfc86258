#include "core/http/http_url.hpp"

#include <gtest/gtest.h>

namespace j4::core::http {
namespace {

TEST(ParseHttpUrl, NormalisesSchemeHostAndPort) {
  struct Case {
    const char* text;
    const char* origin;
  };
  for (const Case& c : {
           Case{"http://example.test/path?q=1", "http://example.test:80"},
           Case{"HTTPS://Example.TEST/", "https://example.test:443"},
           Case{"https://example.test:8443", "https://example.test:8443"},
           Case{"http://user:secret@127.0.0.1:8080/x", "http://127.0.0.1:8080"},
           Case{"http://[::1]:9000/", "http://[::1]:9000"},
           Case{"http://a.test:/", "http://a.test:80"},
       }) {
    auto url = parse_http_url(c.text);
    ASSERT_TRUE(url) << c.text << ": " << url.error();
    EXPECT_EQ(url->origin(), c.origin) << c.text;
  }
}

TEST(ParseHttpUrl, KeepsPathAndQueryInTheRequestedUrl) {
  auto url = parse_http_url("http://127.0.0.1:81/a/b?c=d&e=f#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "http");
  EXPECT_EQ(url->host, "127.0.0.1");
  EXPECT_EQ(url->port, 81);
  EXPECT_NE(url->url.find("/a/b?c=d&e=f"), std::string::npos);
}

TEST(ParseHttpUrl, EverySpellingOfOneAddressHasOneOriginAndReadsBackAsItself) {
  // libcurl writes "http://9%2e27" as "http://9.27/", which it then reads as 9.0.0.27.
  for (const char* text : {"http://9%2e27", "http://9.27/", "http://9.0.0.27:80/",
                           "HTTP://9%2E27:80", "http://0x9.27/"}) {
    auto url = parse_http_url(text);
    ASSERT_TRUE(url) << text << ": " << url.error();
    EXPECT_EQ(url->origin(), "http://9.0.0.27:80") << text;
    EXPECT_EQ(url->host, "9.0.0.27") << text;
    auto again = parse_http_url(url->url);
    ASSERT_TRUE(again) << url->url;
    EXPECT_EQ(again->url, url->url);
    EXPECT_EQ(again->origin(), url->origin());
  }
}

TEST(ParseHttpUrl, RefusesWithoutRepeatingTheUrl) {
  for (const char* text : {"", "relative/path", "//host/x", "ftp://host/", "file:///etc/passwd",
                           "javascript:alert(1)", "http://", "http:///host/", "http:/host/",
                           "http://:80/", "http://host:0/", "http://host:65536/", "http://host:x/",
                           "http://ho st/", "http://host/\t", "http://host/\x7f"}) {
    auto url = parse_http_url(text);
    ASSERT_FALSE(url) << text;
    if (*text != '\0') {
      EXPECT_EQ(url.error().find(text), std::string::npos) << url.error();
    }
  }
  auto with_secret = parse_http_url("ftp://user:hunter22@host/");
  ASSERT_FALSE(with_secret);
  EXPECT_EQ(with_secret.error().find("hunter22"), std::string::npos);
}

}  // namespace
}  // namespace j4::core::http
