/*
 * Tests judge_callback case by case in check order, then on truncated requests and with another
 * bound port. It also compares callback_reply's two responses byte for byte.
 */
#include "account/callback_request.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace j4::account {
namespace {

// The port matches the default Host value in request_for, so requests built with it pass the Host
// check.
constexpr std::uint16_t kPort = 47682;
// The state mixes letter cases and contains '-' and '_', so case-changed and percent-encoded
// variants of it can be built.
constexpr std::string_view kState = "st4te-Abc_-";

// Builds a request line, a Host line and two more headers. line_end closes the last header and, by
// default, also ends the head; the oversized test passes an open header instead.
std::string request_for(std::string_view target, std::string_view host = "127.0.0.1:47682",
                        std::string_view line_end = "\r\n\r\n") {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: " + std::string(host) +
         "\r\nUser-Agent: browser\r\nAccept: */*" + std::string(line_end);
}

// The code and state here are the exact code the good case expects back and the state every case
// is judged against.
std::string good_request() { return request_for("/oidc/callback?code=c-1&state=st4te-Abc_-"); }

using Verdict = std::expected<std::string, CallbackCheck>;

// Checks fail in the enum's order, so each bad case keeps everything before its own check valid,
// and the verdict shows which check ran first.
TEST(CallbackRequest, JudgesEachCheckInItsOrder) {
  using enum CallbackCheck;
  const std::string good = good_request();
  // Each case carries a name, so a failing comparison says which case broke.
  const struct {
    const char* name;
    std::string request;
    Verdict verdict;
  } cases[] = {
      {"good", good, "c-1"},
      {"code and state in the other order",
       request_for("/oidc/callback?state=st4te-Abc_-&scope=openid&code=c%2F1"), "c/1"},
      {"state percent-encoded", request_for("/oidc/callback?code=c&state=st4te%2DAbc_-"), "c"},
      {"not UTF-8", good + "\xC3(", std::unexpected(Utf8)},
      {"POST", "POST" + good.substr(3), std::unexpected(RequestLine)},
      {"lower-case get", "get" + good.substr(3), std::unexpected(RequestLine)},
      {"HTTP/1.0",
       "GET /oidc/callback?code=c&state=st4te-Abc_- HTTP/1.0\r\nHost: 127.0.0.1:47682\r\n\r\n",
       std::unexpected(RequestLine)},
      {"version in lower case",
       "GET /oidc/callback?code=c&state=st4te-Abc_- http/1.1\r\nHost: 127.0.0.1:47682\r\n\r\n",
       std::unexpected(RequestLine)},
      {"no version", "GET /oidc/callback?code=c&state=st4te-Abc_-\r\nHost: 127.0.0.1:47682\r\n\r\n",
       std::unexpected(RequestLine)},
      {"tokens after the version are not looked at",
       "GET /oidc/callback?code=c&state=st4te-Abc_- HTTP/1.1 extra\r\nHost: "
       "127.0.0.1:47682\r\n\r\n",
       "c"},
      {"two blanks",
       "GET  /oidc/callback?code=c&state=st4te-Abc_- HTTP/1.1\r\nHost: 127.0.0.1:47682\r\n\r\n",
       std::unexpected(RequestLine)},
      {"empty", "", std::unexpected(RequestLine)},
      {"no query", request_for("/oidc/callback"), std::unexpected(Target)},
      {"another path", request_for("/oidc/callbackx?code=c&state=st4te-Abc_-"),
       std::unexpected(Target)},
      {"absolute target", request_for("http://127.0.0.1:47682/oidc/callback?code=c&state=s"),
       std::unexpected(Target)},
      {"empty query passes the target check", request_for("/oidc/callback?"),
       std::unexpected(State)},
      {"localhost", request_for("/oidc/callback?code=c&state=st4te-Abc_-", "localhost:47682"),
       std::unexpected(Host)},
      {"another port", request_for("/oidc/callback?code=c&state=st4te-Abc_-", "127.0.0.1:47683"),
       std::unexpected(Host)},
      {"no port", request_for("/oidc/callback?code=c&state=st4te-Abc_-", "127.0.0.1"),
       std::unexpected(Host)},
      {"host in capitals with blanks around its value",
       "GET /oidc/callback?code=c&state=st4te-Abc_- HTTP/1.1\r\nHOST:   127.0.0.1:47682  \r\n\r\n",
       "c"},
      {"two Host lines",
       "GET /oidc/callback?code=c&state=st4te-Abc_- HTTP/1.1\r\nHost: 127.0.0.1:47682\r\n"
       "host: 127.0.0.1:47682\r\n\r\n",
       std::unexpected(Host)},
      {"no Host line", "GET /oidc/callback?code=c&state=st4te-Abc_- HTTP/1.1\r\n\r\n",
       std::unexpected(Host)},
      {"a Host line with a blank before its colon",
       "GET /oidc/callback?code=c&state=st4te-Abc_- HTTP/1.1\r\nHost : 127.0.0.1:47682\r\n\r\n",
       std::unexpected(Host)},
      {"X-Host is not a Host line",
       "GET /oidc/callback?code=c&state=st4te-Abc_- HTTP/1.1\r\nHost: 127.0.0.1:47682\r\n"
       "X-Host: elsewhere\r\n\r\n",
       "c"},
      {"a control character in the target",
       "GET /oidc/callback?code=c&state=st4te-Abc_-\x01 HTTP/1.1\r\nHost: 127.0.0.1:47682\r\n\r\n",
       std::unexpected(Url)},
      {"wrong state", request_for("/oidc/callback?code=c&state=other"), std::unexpected(State)},
      {"state in another case", request_for("/oidc/callback?code=c&state=ST4TE-ABC_-"),
       std::unexpected(State)},
      {"no state", request_for("/oidc/callback?code=c"), std::unexpected(State)},
      {"two states", request_for("/oidc/callback?code=c&state=st4te-Abc_-&state=st4te-Abc_-"),
       std::unexpected(State)},
      {"two codes", request_for("/oidc/callback?code=c&code=d&state=st4te-Abc_-"),
       std::unexpected(Code)},
      {"empty code", request_for("/oidc/callback?code=&state=st4te-Abc_-"), std::unexpected(Code)},
      {"no code", request_for("/oidc/callback?state=st4te-Abc_-"), std::unexpected(Code)},
      {"an error beside a good state and code",
       request_for("/oidc/callback?code=c&state=st4te-Abc_-&error=access_denied"),
       std::unexpected(Error)},
      {"an empty error", request_for("/oidc/callback?code=c&state=st4te-Abc_-&error"),
       std::unexpected(Error)},
      {"a fragment is not part of the query",
       request_for("/oidc/callback?code=c&state=st4te-Abc_-#&state=x"), "c"},
  };
  // Every case uses the same state and port, so only the request bytes differ. The verdicts show,
  // for example, that %2D decodes to the '-' the state needs. They also show that two blanks yield
  // an empty token that fails the request line, and that an empty query passes the target check
  // only to fail on the missing state.
  for (const auto& c : cases) {
    EXPECT_EQ(judge_callback(c.request, kState, kPort), c.verdict) << c.name;
  }
}

TEST(CallbackRequest, AnOversizedRequestIsJudgedOnWhatWasRead) {
  // The listener stops at its buffer, so the head's end never arrives.
  std::string request =
      request_for("/oidc/callback?code=c&state=st4te-Abc_-", "127.0.0.1:47682", "\r\nX-Filler: ");
  // Filling with 'f' lengthens the open X-Filler header up to the buffer size, so no blank line
  // ends the head. Even so, the request line and Host line already read are enough for a verdict.
  request.resize(kCallbackBufferBytes, 'f');
  EXPECT_EQ(judge_callback(request, kState, kPort), "c");
  // A Host line beyond what was read does not count.
  std::string late_host = "GET /oidc/callback?code=c&state=st4te-Abc_- HTTP/1.1\r\nX: ";
  late_host.resize(kCallbackBufferBytes, 'f');
  // Here only the request line and a filler header fit, so there is no Host line at all.
  EXPECT_EQ(judge_callback(late_host, kState, kPort), std::unexpected(CallbackCheck::Host));
}

TEST(CallbackRequest, TheHostCheckNamesThePortBound) {
  // The Host value names port 5, so the same bytes pass when 5 is bound and fail when 47682 is.
  const std::string request = request_for("/oidc/callback?code=c&state=st4te-Abc_-", "127.0.0.1:5");
  EXPECT_EQ(judge_callback(request, kState, 5), "c");
  EXPECT_EQ(judge_callback(request, kState, kPort), std::unexpected(CallbackCheck::Host));
}

TEST(CallbackRequest, RepliesWithThePageAndTheSafetyHeaders) {
  // A non-ASCII letter in the rejected page makes its byte count differ from its character count.
  const CallbackPages pages{"Sign-in received.", "Inválido."};
  // Content-Length counts bytes: "Sign-in received." is 17 ASCII bytes.
  EXPECT_EQ(callback_reply(true, pages),
            "HTTP/1.1 200 OK\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 17\r\n"
            "Cache-Control: no-store\r\n"
            "Referrer-Policy: no-referrer\r\n"
            "Content-Security-Policy: default-src 'none'\r\n"
            "Connection: close\r\n"
            "\r\n"
            "Sign-in received.");
  // "Inválido." has nine characters, but á takes two bytes in UTF-8, so the length is 10.
  EXPECT_EQ(callback_reply(false, pages),
            "HTTP/1.1 400 Bad Request\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 10\r\n"
            "Cache-Control: no-store\r\n"
            "Referrer-Policy: no-referrer\r\n"
            "Content-Security-Policy: default-src 'none'\r\n"
            "Connection: close\r\n"
            "\r\n"
            "Inválido.");
}

}  // namespace
}  // namespace j4::account
