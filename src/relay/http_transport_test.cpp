/*
 * Checks the failure classification and the agent options directly, then drives a real transport
 * against local test servers. The end-to-end tests cover a stalled connect against a silent peer,
 * a stream larger than the send cap, a reader that skips or stops the body, and an unfollowed
 * redirect. The fixture clears proxy variables, starts a server and builds the transport, in that
 * declaration order. Every request goes through the Ollama agent.
 */
#include "relay/http_transport.hpp"

#include <gtest/gtest.h>

#include <future>

#include "testing/loopback_ports.hpp"
#include "testing/scoped_env.hpp"
#include "testing/test_http_server.hpp"

namespace j4::relay {
namespace {

using namespace std::chrono_literals;
using core::http::ErrorKind;
using core::http::HttpError;

// One row of the table: an error kind, whether it struck while connecting, and the class it must
// map to.
struct ClassCase {
  ErrorKind kind;
  bool while_connecting;
  TransportClass expected;
};

TEST(ClassifyTransportErrorTest, SortsEveryKind) {
  const ClassCase cases[] = {
      {ErrorKind::Timeout, true, TransportClass::Unreachable},
      {ErrorKind::Timeout, false, TransportClass::Timeout},
      {ErrorKind::Unreachable, true, TransportClass::Unreachable},
      {ErrorKind::Unreachable, false, TransportClass::Unreachable},  // reset mid-reply
      {ErrorKind::InvalidUrl, false, TransportClass::Unreachable},
      {ErrorKind::Cancelled, false, TransportClass::Unreachable},
      {ErrorKind::TooLarge, false, TransportClass::Protocol},
      {ErrorKind::Protocol, false, TransportClass::Protocol},
  };
  for (const auto& c : cases) {
    HttpError error;
    error.kind = c.kind;
    error.while_connecting = c.while_connecting;
    // The same non-empty detail in every row checks that the message passes through unchanged,
    // whatever the class.
    error.detail = "libcurl says no";
    const auto classified = classify_transport_error(error);
    EXPECT_EQ(classified.kind, c.expected) << core::http::error_kind_name(c.kind);
    EXPECT_EQ(classified.message, "libcurl says no");
  }
}

TEST(ClassifyTransportErrorTest, Display) {
  EXPECT_EQ((ClassifiedError{"Connection refused", TransportClass::Unreachable}).display(),
            "Unreachable: Connection refused");
  HttpError bare;
  bare.kind = ErrorKind::Protocol;
  // With no detail set, the message falls back to the kind's name, so it must not come out empty.
  EXPECT_FALSE(classify_transport_error(bare).message.empty());
}

TEST(HttpAgentOptionsTest, NoRedirectsEveryStatusAReply) {
  for (const bool proxy : {true, false}) {
    const auto options = http_agent_options(proxy);
    EXPECT_EQ(options.use_env_proxy, proxy);
    EXPECT_EQ(options.redirects, core::http::RedirectPolicy::Return);
    EXPECT_FALSE(options.non_2xx_is_error);
    EXPECT_EQ(options.max_body_bytes, kMaxResponseBytes);
    EXPECT_EQ(options.user_agent, "j4-workspace-relay/0.1.0");
  }
}

class HttpTransportTest : public ::testing::Test {
 protected:
  // Declared before `transport` so the proxy variables are already removed when
  // make_http_transport builds its agents.
  testing::ScopedEnv env = testing::ScopedEnv::without_proxies();
  testing::TestHttpServer server;
  std::shared_ptr<HttpTransport> transport = make_http_transport();

  HttpRequest get(std::string url, RequestTimeouts timeouts = {}) const {
    HttpRequest request;
    request.url = std::move(url);
    request.timeouts = timeouts;
    // The Ollama agent never uses a proxy, so requests reach the loopback server directly.
    request.agent = Agent::Ollama;
    return request;
  }
};

TEST_F(HttpTransportTest, ConnectTimeOutIsUnreachable) {
  testing::StalledConnectPort stalled;
  // Only a 100 ms connect limit is set; the stalled port never completes the handshake, so the
  // timeout strikes while connecting and must be classed Unreachable.
  const auto reply = transport->send(get(stalled.url(), {std::nullopt, std::nullopt, 100ms}));
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().kind, TransportClass::Unreachable);
}

TEST_F(HttpTransportTest, GlobalTimeOutOnceConnectedIsTimeout) {
  testing::SilentServer silent;
  // The silent server never answers, so the whole bound is waited out; it is
  // long enough that the connection stands first on a busy machine.
  const auto reply = transport->send(get(silent.url(), {2s, std::nullopt, 5s}));
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().kind, TransportClass::Timeout);
}

TEST_F(HttpTransportTest, StreamHasNoSizeCap) {
  // The body is 4096 bytes over the cap that `send` enforces; the stream must still deliver every
  // byte.
  server.on("GET", "/big", testing::Reply::oversized(kMaxResponseBytes + 4096, false));
  std::size_t received = 0;
  StreamReader reader;
  reader.on_chunk = [&](std::string_view chunk) {
    received += chunk.size();
    return true;
  };
  const auto head = transport->stream(get(server.url("/big")), reader);
  ASSERT_TRUE(head.has_value()) << head.error().display();
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(received, kMaxResponseBytes + 4096);
}

TEST_F(HttpTransportTest, ReaderMayLeaveTheBodyUnread) {
  server.on("GET", "/missing", testing::Reply::json(R"({"error":"nope"})", 404));
  server.on("GET", "/empty", testing::Reply::empty(500));
  for (const char* path : {"/missing", "/empty"}) {
    bool chunk_seen = false;
    StreamReader reader;
    // Only a 200 lets the body be read; /missing checks a body that is skipped, /empty a reply
    // with no body at all, and both must still succeed with their status.
    reader.on_status = [](std::uint16_t status) { return status == 200; };
    reader.on_chunk = [&](std::string_view) {
      chunk_seen = true;
      return true;
    };
    const auto head = transport->stream(get(server.url(path)), reader);
    ASSERT_TRUE(head.has_value()) << path << ": " << head.error().display();
    EXPECT_EQ(head->status, std::string_view(path) == "/missing" ? 404 : 500);
    EXPECT_FALSE(chunk_seen) << path;
  }
}

TEST_F(HttpTransportTest, ReaderStoppingEarlyIsNotAFailure) {
  // The rest is held back until the call is over, so the first piece arrives alone.
  std::promise<void> done;
  auto finished = done.get_future().share();
  auto reply = testing::Reply::stream({"one\n", "two\n"});
  // The second piece waits until the test signals completion (at most 30 s), so "one\n" arrives
  // alone and the reader's false stops the stream before "two\n" is sent.
  reply.before_piece = [finished](std::size_t index) {
    if (index == 1) finished.wait_for(30s);
  };
  server.on("GET", "/stream", reply);
  std::string seen;
  StreamReader reader;
  reader.on_chunk = [&](std::string_view chunk) {
    seen += chunk;
    return false;
  };
  const auto head = transport->stream(get(server.url("/stream")), reader);
  // Released only after `stream` has returned, so the server's held-back piece can finish and the
  // server can shut down.
  done.set_value();
  ASSERT_TRUE(head.has_value()) << head.error().display();
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(seen, "one\n");
}

TEST_F(HttpTransportTest, OllamaAgentReturnsARedirect) {
  server.on("GET", "/moved", testing::Reply::redirect(server.url("/target")));
  server.on("GET", "/target", testing::Reply::text("here"));
  const auto reply = transport->send(get(server.url("/moved")));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 302);
  // No request reached /target, which shows the 302 was returned rather than followed.
  EXPECT_TRUE(server.requests_to("/target").empty());
}

}  // namespace
}  // namespace j4::relay
