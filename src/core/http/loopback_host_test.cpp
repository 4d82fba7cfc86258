#include "core/http/loopback_host.hpp"

#include <gtest/gtest.h>

#include "core/http/http_url.hpp"

namespace j4::core::http {
namespace {

// Hosts as the client meets them: read from URLs by parse_http_url.
TEST(LoopbackHost, ThisMachineInEverySpellingAndNothingElse) {
  struct Case {
    const char* url;
    bool loopback;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/", true},
      {"http://127.255.255.254/", true},
      {"http://127.1/", true},
      {"http://0x7f000001/", true},
      {"http://2130706433/", true},
      {"http://LOCALHOST:1/", true},
      {"http://localhost./", true},
      {"http://api.localhost/", true},
      {"http://[::1]:8080/", true},
      {"http://[0:0:0:0:0:0:0:1]/", true},
      {"http://[::ffff:127.0.0.1]/", true},
      {"http://[::ffff:10.0.0.1]/", false},
      {"http://128.0.0.1/", false},
      {"http://0.0.0.0/", false},
      {"http://10.0.0.1/", false},
      {"http://[::2]/", false},
      {"http://127.0.0.1.example.com/", false},
      {"http://localhost.example.com/", false},
      {"http://notlocalhost/", false},
      {"http://example.com/", false},
  };
  for (const Case& c : cases) {
    const auto url = parse_http_url(c.url);
    ASSERT_TRUE(url) << c.url << ": " << url.error();
    EXPECT_EQ(is_loopback_host(url->host), c.loopback) << c.url << " (host " << url->host << ")";
  }
}

}  // namespace
}  // namespace j4::core::http
