#include "relay/address_text.hpp"

#include <gtest/gtest.h>

namespace j4::relay {
namespace {

struct LoopbackCase {
  const char* url;
  bool loopback;
};

void PrintTo(const LoopbackCase& c, std::ostream* os) { *os << c.url; }

class LoopbackUrlTest : public ::testing::TestWithParam<LoopbackCase> {};

TEST_P(LoopbackUrlTest, Classifies) {
  EXPECT_EQ(is_loopback_url(GetParam().url), GetParam().loopback) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(Accepted, LoopbackUrlTest,
                         ::testing::Values(LoopbackCase{"http://localhost", true},
                                           LoopbackCase{"http://LocalHost:11434", true},
                                           LoopbackCase{"https://localhost:11434/", true},
                                           LoopbackCase{"http://localhost:11434//", true},
                                           LoopbackCase{"HTTP://localhost:11434", true},
                                           LoopbackCase{"  http://localhost:11434 \u3000", true},
                                           LoopbackCase{"http://127.0.0.1:11434/", true},
                                           LoopbackCase{"http://127.255.3.9", true},
                                           LoopbackCase{"http://[::1]", true},
                                           LoopbackCase{"http://[::1]:11434/", true},
                                           LoopbackCase{"http://[0:0:0:0:0:0:0:1]:80", true},
                                           LoopbackCase{"http://[0000::0001]", true},
                                           LoopbackCase{"http://[::ffff:127.0.0.1]", true},
                                           LoopbackCase{"http://[::FFFF:127.9.8.7]:1", true},
                                           LoopbackCase{"http://[::ffff:7f00:1]", true},
                                           // The port is not read here; the HTTP layer refuses it.
                                           LoopbackCase{"http://localhost:abc", true}));

INSTANTIATE_TEST_SUITE_P(
    Refused, LoopbackUrlTest,
    ::testing::Values(
        LoopbackCase{"http://user@localhost:11434", false},
        LoopbackCase{"http://user:pw@127.0.0.1", false},
        LoopbackCase{"http://localhost:11434/api", false},
        LoopbackCase{"http://localhost:11434?x=1", false},
        LoopbackCase{"http://localhost:11434#frag", false},
        LoopbackCase{"http://localhost#@evil.example", false},
        LoopbackCase{"ftp://localhost", false}, LoopbackCase{"localhost:11434", false},
        LoopbackCase{"://localhost", false}, LoopbackCase{"http://", false},
        LoopbackCase{"http://127.000.0.1", false}, LoopbackCase{"http://127.1", false},
        LoopbackCase{"http://0.0.0.0", false}, LoopbackCase{"http://127.0.0.256", false},
        LoopbackCase{"http://127.0.0.1.", false}, LoopbackCase{"http://localhost.", false},
        LoopbackCase{"http://10.0.0.5:11434", false}, LoopbackCase{"http://[::2]", false},
        LoopbackCase{"http://[::1", false}, LoopbackCase{"http://[::1]x", false},
        LoopbackCase{"http://[::1%25lo]", false}, LoopbackCase{"http://[::127.0.0.1]", false},
        LoopbackCase{"http://[::ffff:10.0.0.1]", false}, LoopbackCase{"http://[127.0.0.1]", false},
        LoopbackCase{"http://[localhost]", false}, LoopbackCase{"http://local host", false},
        LoopbackCase{"http://localhost\\x", false},
        LoopbackCase{"http://localhost.evil.example", false},
        LoopbackCase{"http://2130706433", false}, LoopbackCase{"", false}));

// Where the HTTP client's reader differs. It refuses a port outside 1..65535,
// which is not read here. It decodes, renumbers or takes apart hosts that, as
// written, name no loopback address; and its loopback rule also takes names
// under "localhost", which the relay does not follow.
INSTANTIATE_TEST_SUITE_P(AsWritten, LoopbackUrlTest,
                         ::testing::Values(LoopbackCase{"http://localhost:0", true},
                                           LoopbackCase{"http://localhost:99999", true},
                                           LoopbackCase{"http://[::1]:abc", true},
                                           LoopbackCase{"http://0x7f000001", false},
                                           LoopbackCase{"http://0177.0.0.1", false},
                                           LoopbackCase{"http://127.0.0.01", false},
                                           LoopbackCase{"http://%6cocalhost", false},
                                           LoopbackCase{"http://127.0.0.%31", false},
                                           LoopbackCase{"http://[::1%lo]", false},
                                           LoopbackCase{"http://LOCALHOST.", false},
                                           LoopbackCase{"http://ollama.localhost", false},
                                           LoopbackCase{"http://ollama.localhost.", false}));

// A host is cut at a NUL byte by every C string interface that reads it (the
// address parser, the resolver), so the text after the NUL would go unseen.
TEST(WrittenHostTest, RefusesAHostHoldingANul) {
  using namespace std::string_view_literals;
  for (const std::string_view text :
       {"http://[::1\0.attacker.example]"sv, "http://[::1\0]:11434"sv,
        "http://127.0.0.1\0.attacker.example"sv, "http://localhost\0:11434/"sv,
        "http://user@[::ffff:127.0.0.1\0x]"sv}) {
    EXPECT_EQ(written_host(text), std::nullopt) << text.size();
    EXPECT_FALSE(is_loopback_url(text)) << text.size();
  }
}

TEST(WrittenHostTest, ReadsTheHost) {
  EXPECT_EQ(written_host("https://user:pw@Example.COM:8443/path?q#f"), "example.com");
  EXPECT_EQ(written_host("HTTPS://[::1]:80"), "::1");
  EXPECT_EQ(written_host("http://a@b@HOST"), "host");
  EXPECT_EQ(written_host("http://localhost:notaport"), "localhost");
  EXPECT_EQ(written_host(" http://h/x "), "h");
}

// Where the HTTP client's reader would decode, renumber, take the zone apart
// or refuse the address, the host is shown as written.
TEST(WrittenHostTest, KeepsTheHostAsWritten) {
  const struct {
    const char* text;
    const char* host;
  } cases[] = {
      {"http://%6cocalhost", "%6cocalhost"},
      {"http://127.1", "127.1"},
      {"http://[0000::0001]", "0000::0001"},
      {"http://[::1%25lo]", "::1%25lo"},
      {"http://LocalHost.", "localhost."},
      {"http://ex{ample:99999", "ex{ample"},
      {"http://h/x y", "h"},
  };
  for (const auto& c : cases) EXPECT_EQ(written_host(c.text), c.host) << c.text;
}

TEST(WrittenHostTest, RefusesWhatIsNotAnHttpAddress) {
  for (const char* text :
       {"http://exa mple.com", "http://exa\u00a0mple.com", "http://a\\b", "mailto://x", "http://",
        "http:///path", "http://user@", "http://:80", "http://[]", "http://[::1]80", "no scheme"}) {
    EXPECT_EQ(written_host(text), std::nullopt) << text;
  }
}

TEST(WithoutUserInfoTest, DropsWhatPrecedesTheLastAtOfTheAuthorityOnly) {
  const struct {
    const char* text;
    const char* logged;
  } cases[] = {
      {"https://user:pass@relay.example/base", "https://relay.example/base"},
      {"HTTP://a@b@Host:8080?q", "HTTP://Host:8080?q"},
      {"  https://u:p@[::1]:1/ ", "  https://[::1]:1/ "},
      {"user:pass@relay.example", "relay.example"},  // typed without a scheme
      {"https://relay.example/path@x?y@z#f@g", "https://relay.example/path@x?y@z#f@g"},
      {"http://localhost#@evil.example", "http://localhost#@evil.example"},
      {"https://relay.example", "https://relay.example"},
      {"not an address", "not an address"},
      {"", ""},
      // A password with "/", "?" or "#": the client refuses the address, and
      // none of the password is left.
      {"http://user:pa/ss@127.0.0.1:23101", "http://127.0.0.1:23101"},
      {"http://user:pa?ss@127.0.0.1:23101", "http://127.0.0.1:23101"},
      {"http://user:pa#ss@127.0.0.1:23101", "http://127.0.0.1:23101"},
      {"http://user:p/a@s@s@127.0.0.1:23101/x", "http://127.0.0.1:23101/x"},
      // An address the client takes keeps an "@" of its path or fragment.
      {"http://127.0.0.1:23101/a@b", "http://127.0.0.1:23101/a@b"},
  };
  for (const auto& c : cases) EXPECT_EQ(without_user_info(c.text), c.logged) << c.text;
}

}  // namespace
}  // namespace j4::relay
