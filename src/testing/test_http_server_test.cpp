/*
 * Tests of TestHttpServer and TestHttpsServer, driven through the project's HTTP client. Each
 * fixture test gets a proxy-free environment, a new server and a client bounded by kHangBound. The
 * tests check route precedence, what a request records, reply headers, streamed and dripped
 * bodies, and waiting for requests from another thread. Two standalone tests check that destroying
 * a server cuts short hour-long handler waits, and that two HTTPS servers built from one
 * TestCertificates are both trusted by a client given that one CA file.
 */
#include "testing/test_http_server.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/http/http_client.hpp"
#include "testing/hang_bound.hpp"
#include "testing/scoped_env.hpp"

namespace j4::testing {
namespace {

using core::http::Client;
using core::http::Request;
using namespace std::chrono_literals;

Request request_to(std::string url, std::string method = "GET") {
  Request request;
  request.url = std::move(url);
  request.method = std::move(method);
  return request;
}

class TestHttpServerTest : public ::testing::Test {
 protected:
  // Members are built in declaration order and destroyed in reverse, so the proxy-free environment
  // exists before the server and client are made and lasts until after both are gone.
  ScopedEnv env_ = ScopedEnv::without_proxies();
  TestHttpServer server_;
  // The kHangBound time-out turns a server that never answers into a failed request instead of a
  // hung test.
  Client client_{{.timeout = kHangBound}};

  // Folds status and body into one string so that a single EXPECT_EQ checks both; a 404 with an
  // empty body gives "404 ", and a transport failure gives "error: " plus the client's detail.
  std::string body_of(const std::string& path, const std::string& method = "GET") {
    auto reply = client_.send(request_to(server_.url(path), method));
    if (!reply) return "error: " + reply.error().detail;
    return std::to_string(reply->status) + " " + reply->body;
  }
};

// Prefix matching is plain string comparison, not by path segment, so "/apix" falls under the
// "/api" prefix. "/api/v1/peers/7" matches both prefixes and goes to the longer one. POST "/api"
// reaches its own route because routes are keyed by method as well as path.
TEST_F(TestHttpServerTest, RoutesByMethodExactPathThenLongestPrefix) {
  server_.on("GET", "/api", Reply::text("exact"));
  server_.on_prefix("GET", "/api", [](const RecordedRequest&) { return Reply::text("short"); });
  server_.on_prefix("GET", "/api/v1/",
                    [](const RecordedRequest& r) { return Reply::text("long " + r.path); });
  server_.on("*", "/any", Reply::text("any"));
  server_.on("POST", "/api", Reply::text("posted", 201));

  EXPECT_EQ(body_of("/api"), "200 exact");
  EXPECT_EQ(body_of("/apix"), "200 short");
  EXPECT_EQ(body_of("/api/v1/peers/7"), "200 long /api/v1/peers/7");
  EXPECT_EQ(body_of("/api", "POST"), "201 posted");
  EXPECT_EQ(body_of("/any", "DELETE"), "200 any");
  EXPECT_EQ(body_of("/nowhere"), "404 ");

  // Re-registering GET "/api" must replace the earlier exact route rather than add a second one.
  server_.on("GET", "/api", Reply::text("replaced"));
  EXPECT_EQ(body_of("/api"), "200 replaced");
  server_.set_fallback(
      [](const RecordedRequest& r) { return Reply::text("fallback " + r.path, 418); });
  EXPECT_EQ(body_of("/nowhere"), "418 fallback /nowhere");
}

TEST_F(TestHttpServerTest, RecordsWhatArrives) {
  // The path holds an encoded space and the query repeats "x", so the test can tell the raw target
  // and query from the decoded path and parameters.
  Request request = request_to(server_.url("/rec/a%20b?x=1&y=two%20words&x=3"), "PATCH");
  request.headers = {{"X-Trace", "t-1"}, {"Content-Type", "application/json"}};
  request.body = "{\"k\":1}";
  ASSERT_TRUE(client_.send(request));
  ASSERT_EQ(server_.request_count(), 1u);
  const RecordedRequest seen = *server_.last_request();
  EXPECT_EQ(seen.method, "PATCH");
  EXPECT_EQ(seen.target, "/rec/a%20b?x=1&y=two%20words&x=3");
  EXPECT_EQ(seen.path, "/rec/a b");
  EXPECT_EQ(seen.query, "x=1&y=two%20words&x=3");
  EXPECT_EQ(seen.param("y"), "two words");
  // With "x" given twice, param returns the first value, "1", not the later "3".
  EXPECT_EQ(seen.param("x"), "1");
  EXPECT_FALSE(seen.param("z"));
  // The header was sent as "X-Trace", so this lookup only succeeds because names are compared
  // without regard to case.
  EXPECT_EQ(seen.header("x-trace"), "t-1");
  EXPECT_EQ(seen.body, "{\"k\":1}");
  // Checks that the recorded headers hold nothing named REMOTE_ADDR, only headers the client
  // actually sent.
  EXPECT_FALSE(seen.header("REMOTE_ADDR"));

  // requests_to matches on the decoded path, so the test passes "/rec/a b" with a real space.
  EXPECT_EQ(server_.requests_to("/rec/a b").size(), 1u);
  server_.clear_requests();
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_FALSE(server_.last_request());
}

TEST_F(TestHttpServerTest, RepliesCarryStatusHeadersAndType) {
  server_.on("GET", "/json", Reply::json("{}", 202).with_header("X-One", "1"));
  server_.on("GET", "/none", Reply::empty(204));
  auto json = client_.send(request_to(server_.url("/json")));
  ASSERT_TRUE(json);
  EXPECT_EQ(json->status, 202);
  EXPECT_EQ(json->header("Content-Type"), "application/json");
  EXPECT_EQ(json->header("X-One"), "1");
  auto none = client_.send(request_to(server_.url("/none")));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 204);
  EXPECT_FALSE(none->header("Content-Type"));
}

TEST_F(TestHttpServerTest, StreamsPiecesChunkedOrUnderALength) {
  // The empty middle piece must not cut the chunked stream short: the body still arrives whole as
  // "abc".
  server_.on("GET", "/chunked", Reply::stream({"a", "", "bc"}, 5ms));
  // "abcdef" in 4-byte pieces goes out as "abcd" and then "ef", 5 ms apart, under a single
  // Content-Length of 6.
  server_.on("GET", "/drip", Reply::drip("abcdef", 4, 5ms));
  auto chunked = client_.send(request_to(server_.url("/chunked")));
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->body, "abc");
  EXPECT_EQ(chunked->header("Transfer-Encoding"), "chunked");
  auto drip = client_.send(request_to(server_.url("/drip")));
  ASSERT_TRUE(drip);
  EXPECT_EQ(drip->body, "abcdef");
  EXPECT_EQ(drip->header("Content-Length"), "6");
}

TEST_F(TestHttpServerTest, WaitsForRequestsFromOtherThreads) {
  // With no request yet, the wait runs out after 10 ms and returns false.
  EXPECT_FALSE(server_.wait_for_requests(1, 10ms));
  // The jthread joins when the test body ends, so the send has finished before the fixture
  // destroys the server.
  std::jthread caller([&] { (void)client_.send(request_to(server_.url("/later"))); });
  EXPECT_TRUE(server_.wait_for_requests(1, kHangBound));
}

TEST(TestHttpServerLifetime, StopsDuringADelayOrADrip) {
  // Destruction interrupts the waits instead of sitting them out: were it not
  // so, this test would hang for an hour.
  auto server = std::make_unique<TestHttpServer>();
  server->on("GET", "/slow", Reply::text("late").after(std::chrono::hours(1)));
  server->on("GET", "/drip", Reply::drip("abc", 1, std::chrono::hours(1)));
  ScopedEnv env = ScopedEnv::without_proxies();
  auto call = [](std::string url) { (void)Client().send(request_to(std::move(url))); };
  std::jthread slow(call, server->url("/slow"));
  std::jthread drip(call, server->url("/drip"));
  // Waiting for both requests ensures both handlers are already inside their hour-long waits
  // before the server is destroyed.
  ASSERT_TRUE(server->wait_for_requests(2, kHangBound));
  server.reset();
}

TEST(TestHttpsServer, ServesWithItsOwnCaAndSharesOne) {
  ScopedEnv env = ScopedEnv::without_proxies();
  auto certificates = std::make_shared<TestCertificates>();
  TestHttpsServer first(certificates);
  TestHttpsServer second(certificates);
  first.on("GET", "/", Reply::text("one"));
  second.on("GET", "/", Reply::text("two"));
  // rfind with start position 0 only matches at the beginning, so this checks that base_url starts
  // with the https prefix.
  EXPECT_EQ(first.base_url().rfind("https://127.0.0.1:", 0), 0u);
  EXPECT_EQ(first.ca_file(), second.ca_file());
  // One client holding one CA file must trust both servers, because both certificates were signed
  // by the shared CA.
  Client client({.ca_file = first.ca_file()});
  auto one = client.send(request_to(first.url("/")));
  auto two = client.send(request_to(second.url("/")));
  ASSERT_TRUE(one) << one.error().detail;
  ASSERT_TRUE(two) << two.error().detail;
  EXPECT_EQ(one->body + two->body, "onetwo");
}

}  // namespace
}  // namespace j4::testing
