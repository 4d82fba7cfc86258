// Whether the client sends a request twice when the connection dies before any
// reply: never for a method that is not idempotent, as before for the others.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/http/http_client.hpp"
#include "core/http/resend_rules.hpp"
#include "testing/dropping_server.hpp"
#include "testing/hang_bound.hpp"
#include "testing/scoped_env.hpp"
#include "testing/test_http_server.hpp"

namespace j4::core::http {
namespace {

using j4::testing::DroppingServer;
using j4::testing::kHangBound;
using j4::testing::RawEnding;
using j4::testing::ScopedEnv;
using j4::testing::Unanswered;
using namespace std::chrono_literals;

Request call(std::string method, std::string url, std::optional<std::string> body) {
  Request request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.body = std::move(body);
  return request;
}

std::size_t count_of(const std::vector<DroppingServer::Seen>& seen, std::string_view line) {
  std::size_t count = 0;
  for (const auto& request : seen) count += request.line == line ? 1 : 0;
  return count;
}

class HttpClientResendTest : public ::testing::Test {
 protected:
  ScopedEnv env_ = ScopedEnv::without_proxies();
};

// The server answers a first request, then reads the next one on the
// kept-alive connection and ends the connection without answering: the second
// request reaches it once and fails with the transport error, whether the
// client reused the connection (it does within a second or so) or, on a slow
// machine, opened a new one.
TEST_F(HttpClientResendTest, RequestThatIsNotIdempotentReachesTheServerOnceAndFails) {
  struct Case {
    std::string name;
    std::string method;
    std::optional<std::string> body;
    RawEnding ending;
    std::string detail;
  };
  const Case cases[] = {
      {"POST closed", "POST", "{\"n\":2}", RawEnding::Close, "Empty reply from server"},
      {"POST reset", "POST", "{\"n\":2}", RawEnding::Reset,
       "Recv failure: Connection reset by peer"},
      // No body to rewind: refusing the rewind alone would not stop the resend.
      {"empty POST", "POST", std::nullopt, RawEnding::Close, "Empty reply from server"},
      {"PATCH", "PATCH", "{\"n\":2}", RawEnding::Close, "Empty reply from server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DroppingServer server(Unanswered::AllButTheFirst, c.ending);
    const Client client({.timeout = kHangBound});
    auto first = client.send(call(c.method, server.url("/first"), "{\"n\":1}"));
    ASSERT_TRUE(first) << first.error().detail;
    EXPECT_EQ(first->body, "ok");

    auto second = client.send(call(c.method, server.url("/second"), c.body));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, ErrorKind::Unreachable) << second.error().detail;
    EXPECT_EQ(second.error().detail, c.detail);
    EXPECT_FALSE(second.error().while_connecting);
    EXPECT_EQ(count_of(server.requests(), c.method + " /second HTTP/1.1"), 1u);
    EXPECT_LE(server.accepted(), 2u);
  }
}

// Each connection's second request is read and left unanswered, as when the
// server's idle close races a request on a reused connection. An idempotent
// request is sent again on a new connection, as libcurl does; any other is not.
TEST_F(HttpClientResendTest, OnlyIdempotentRequestsAreSentAgainOnANewConnection) {
  for (const char* method : {"GET", "HEAD", "PUT", "DELETE", "POST", "PATCH"}) {
    SCOPED_TRACE(method);
    DroppingServer server(Unanswered::SecondOnAConnection);
    const Client client({.timeout = kHangBound});
    const bool with_body = std::string_view(method) != "GET" && std::string_view(method) != "HEAD";
    const auto body = with_body ? std::optional<std::string>("x") : std::nullopt;
    ASSERT_TRUE(client.send(call(method, server.url("/a"), body)));

    auto second = client.send(call(method, server.url("/b"), body));
    const std::size_t seen = count_of(server.requests(), std::string(method) + " /b HTTP/1.1");
    if (may_resend(method)) {
      ASSERT_TRUE(second) << second.error().detail;
      EXPECT_EQ(seen, 2u);
      EXPECT_EQ(server.accepted(), 2u);
    } else {
      // Failed on the reused connection, or answered on a new one when the
      // machine was too slow for the reuse; sent once either way.
      if (!second) {
        EXPECT_EQ(second.error().kind, ErrorKind::Unreachable);
      }
      EXPECT_EQ(seen, 1u);
    }
  }
}

// A POST reuses only a connection that was busy a moment ago; after a longer
// idle time it opens a new one, so a server that closes idle connections
// cannot make it fail.
TEST_F(HttpClientResendTest, PostAfterAnIdlePauseGoesOnANewConnection) {
  DroppingServer server(Unanswered::SecondOnAConnection);
  const Client client({.timeout = kHangBound});
  ASSERT_TRUE(client.send(call("POST", server.url("/a"), "1")));
  std::this_thread::sleep_for(std::chrono::seconds(kFreshConnectionIdleSeconds + 1) + 100ms);

  auto second = client.send(call("POST", server.url("/b"), "2"));
  ASSERT_TRUE(second) << second.error().detail;
  EXPECT_EQ(count_of(server.requests(), "POST /b HTTP/1.1"), 1u);
  EXPECT_EQ(server.accepted(), 2u);
}

// Back-to-back POSTs share one connection: the rule above costs no handshake
// to a caller that posts in a loop.
TEST_F(HttpClientResendTest, PostsInQuickSuccessionShareTheirConnection) {
  j4::testing::TestHttpServer server;
  server.on("POST", "/claim", j4::testing::Reply::json("{}"));
  const Client client({.timeout = kHangBound});
  ASSERT_TRUE(client.send(call("POST", server.url("/claim"), "1")));
  const auto first_done = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.send(call("POST", server.url("/claim"), "2")));
  if (std::chrono::steady_clock::now() - first_done >= 1s) {
    GTEST_SKIP() << "the machine paused past the reuse window between the two calls";
  }
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].remote_port, seen[1].remote_port);
}

}  // namespace
}  // namespace j4::core::http
