/*
 * Exercises the HTTP client against local test servers, a recording proxy and raw-socket servers,
 * checking what each send or stream call puts on the wire and how it classifies each outcome. Each
 * test builds its own server, configures a Client through designated-initialiser options, may
 * override settings on the Request, then inspects the reply or the HttpError kind, status and
 * detail, together with the requests the server recorded. The fixture clears proxy variables
 * first, so proxies only come from tests that set them. Stream tests share a mutex and condition
 * variable between server callbacks and client handlers to fix the order of sending and receiving.
 */
#include "core/http/http_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/hang_bound.hpp"
#include "testing/loopback_ports.hpp"
#include "testing/recording_proxy.hpp"
#include "testing/scoped_env.hpp"
#include "testing/test_http_server.hpp"

namespace j4::core::http {
namespace {

using j4::testing::kHangBound;
using j4::testing::RawEnding;
using j4::testing::RawResponseServer;
using j4::testing::RecordingProxy;
using j4::testing::RefusedPort;
using j4::testing::Reply;
using j4::testing::ScopedEnv;
using j4::testing::SilentServer;
using j4::testing::StalledConnectPort;
using j4::testing::TestHttpServer;
using j4::testing::TestHttpsServer;
using namespace std::chrono_literals;

// Only the url is set, so every other field keeps its Request default; the default method reaches
// the "GET" routes, and tests needing POST or PUT change the method afterwards.
Request get(std::string url) {
  Request request;
  request.url = std::move(url);
  return request;
}

// Every test starts without proxy settings, whatever the machine has; the
// proxy tests set their own.
class HttpClientTest : public ::testing::Test {
 protected:
  // Built before each test body runs; tests that point at a proxy add their own ScopedEnv on top
  // of this one.
  ScopedEnv env_ = ScopedEnv::without_proxies();
};

TEST_F(HttpClientTest, SendsMethodBodyAndHeadersAndReadsTheReply) {
  TestHttpServer server;
  server.on("POST", "/echo", [](const j4::testing::RecordedRequest& request) {
    return Reply::json("{\"got\":\"" + request.body + "\"}", 201).with_header("X-Reply", "yes");
  });
  // The default header and the user agent are expected on every request this client sends,
  // alongside the request's own headers.
  Client client({.default_headers = {{"X-Default", "d"}}, .user_agent = "j4-test/1"});
  Request request = get(server.url("/echo?a=1"));
  request.method = "POST";
  request.body = "hello";
  request.headers = {{"Content-Type", "text/plain"}, {"X-Token", "t-1"}};

  auto reply = client.send(request);
  ASSERT_TRUE(reply) << reply.error().detail;
  EXPECT_EQ(reply->status, 201);
  EXPECT_EQ(reply->body, "{\"got\":\"hello\"}");
  // Looking up names in a different case than was sent shows that header() matches names
  // case-insensitively; the Content-Type here comes from Reply::json.
  EXPECT_EQ(reply->header("x-reply"), "yes");
  EXPECT_EQ(reply->header("CONTENT-TYPE"), "application/json");
  EXPECT_FALSE(reply->header("X-Missing"));

  auto seen = server.last_request();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->method, "POST");
  EXPECT_EQ(seen->path, "/echo");
  EXPECT_EQ(seen->query, "a=1");
  EXPECT_EQ(seen->body, "hello");
  EXPECT_EQ(seen->header("X-Token"), "t-1");
  EXPECT_EQ(seen->header("X-Default"), "d");
  EXPECT_EQ(seen->header("User-Agent"), "j4-test/1");
  EXPECT_EQ(seen->header("Content-Type"), "text/plain");
  // A body alone must not make the client add an Expect header; the server records exactly what
  // arrived.
  EXPECT_FALSE(seen->header("Expect"));
}

TEST_F(HttpClientTest, RequestHeaderReplacesTheDefaultOfTheSameName) {
  TestHttpServer server;
  Client client({.default_headers = {{"X-Mode", "default"}, {"X-Other", "kept"}}});
  Request request = get(server.url("/"));
  // The lowercase name still replaces "X-Mode", so defaults are replaced by case-insensitive name,
  // while "X-Other" has no rival and goes out unchanged.
  request.headers = {{"x-mode", "mine"}};
  ASSERT_TRUE(client.send(request));
  auto seen = server.last_request();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->header("X-Mode"), "mine");
  EXPECT_EQ(seen->header("X-Other"), "kept");
}

TEST_F(HttpClientTest, BodyWithoutContentTypeIsSentWithoutOne) {
  TestHttpServer server;
  Client client;
  Request request = get(server.url("/raw"));
  request.method = "PUT";
  // Built with an explicit length of 3 so the embedded NUL stays; a C-string copy would stop after
  // "a". The server must see all three bytes, and the client must not invent a Content-Type.
  request.body = std::string("a\0b", 3);
  ASSERT_TRUE(client.send(request));
  auto seen = server.last_request();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->method, "PUT");
  EXPECT_EQ(seen->body, std::string("a\0b", 3));
  EXPECT_FALSE(seen->header("Content-Type"));
}

TEST_F(HttpClientTest, Non2xxIsAReplyOrAStatusFailure) {
  TestHttpServer server;
  server.on("GET", "/missing", Reply::json("{\"error\":\"nope\"}", 404));

  // The same 404 route is read twice: with the flag off it is an ordinary reply, with it on it
  // becomes a Status error that carries the status and the body.
  auto as_reply = Client({.non_2xx_is_error = false}).send(get(server.url("/missing")));
  ASSERT_TRUE(as_reply);
  EXPECT_EQ(as_reply->status, 404);
  EXPECT_EQ(as_reply->body, "{\"error\":\"nope\"}");

  auto as_error = Client({.non_2xx_is_error = true}).send(get(server.url("/missing")));
  ASSERT_FALSE(as_error);
  EXPECT_EQ(as_error.error().kind, ErrorKind::Status);
  EXPECT_EQ(as_error.error().status, 404);
  EXPECT_EQ(as_error.error().body, "{\"error\":\"nope\"}");
}

// One row of the parameterised redirect test: the policy, whether send succeeds, the expected
// status, and how many requests must reach "/final" (1 when followed, 0 otherwise).
struct RedirectCase {
  RedirectPolicy policy;
  bool ok;
  long status;  // of the reply, or of the failure
  int final_hits;
};

class RedirectPolicyTest : public HttpClientTest,
                           public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(RedirectPolicyTest, AppliesThePolicy) {
  const RedirectCase& c = GetParam();
  TestHttpServer server;
  server.on("GET", "/start", Reply::redirect("/final", 302));
  server.on("GET", "/final", Reply::text("landed"));
  // non_2xx_is_error is on, so the Return row, which succeeds with a 302, shows that a returned
  // redirect is not turned into a Status failure.
  Client client({.redirects = c.policy, .non_2xx_is_error = true});

  auto reply = client.send(get(server.url("/start")));
  ASSERT_EQ(reply.has_value(), c.ok);
  if (c.ok) {
    EXPECT_EQ(reply->status, c.status);
  } else {
    // A refused redirect under Fail is a Protocol error that still carries the redirect's status,
    // here 302.
    EXPECT_EQ(reply.error().kind, ErrorKind::Protocol);
    EXPECT_EQ(reply.error().status, c.status);
  }
  EXPECT_EQ(server.requests_to("/final").size(), static_cast<std::size_t>(c.final_hits));
}

// Follow lands on "/final" with 200; Fail and Return both stop at the 302 and never request
// "/final".
INSTANTIATE_TEST_SUITE_P(Policies, RedirectPolicyTest,
                         ::testing::Values(RedirectCase{RedirectPolicy::Follow, true, 200, 1},
                                           RedirectCase{RedirectPolicy::Fail, false, 302, 0},
                                           RedirectCase{RedirectPolicy::Return, true, 302, 0}));

// The chain mixes a relative Location and an absolute one, and both 301 and 308 are followed to
// the 200 at "/c".
TEST_F(HttpClientTest, FollowedRedirectHandsBackTheFinalReply) {
  TestHttpServer server;
  server.on("GET", "/a", Reply::redirect("/b", 301));
  server.on("GET", "/b", Reply::redirect(server.url("/c"), 308));
  server.on("GET", "/c", Reply::text("end").with_header("X-Final", "1"));
  auto reply = Client().send(get(server.url("/a")));
  ASSERT_TRUE(reply) << reply.error().detail;
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "end");
  EXPECT_EQ(reply->header("X-Final"), "1");
}

TEST_F(HttpClientTest, ReturnedRedirectCarriesItsLocation) {
  TestHttpServer server;
  server.on("GET", "/moved", Reply::redirect("/elsewhere", 307));
  // Under Return the 307 is handed back as is, with its Location header untouched rather than
  // resolved against the request URL.
  auto reply = Client({.redirects = RedirectPolicy::Return}).send(get(server.url("/moved")));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 307);
  EXPECT_EQ(reply->header("Location"), "/elsewhere");
}

TEST_F(HttpClientTest, TooManyRedirectsIsAProtocolFailure) {
  TestHttpServer server;
  server.on("GET", "/loop", Reply::redirect("/loop"));
  // The route redirects to itself, so only max_redirects ends the chain, as a Protocol error.
  auto reply = Client({.max_redirects = 3}).send(get(server.url("/loop")));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, ErrorKind::Protocol);
  EXPECT_EQ(server.request_count(), 4u);  // the first request and three redirects
}

TEST_F(HttpClientTest, RedirectWithoutLocationIsTheFinalReply) {
  TestHttpServer server;
  server.on("GET", "/odd", Reply::text("no location", 300));
  // A 3xx status without a Location header cannot be followed, so it is handed back as the final
  // reply.
  auto reply = Client().send(get(server.url("/odd")));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 300);
  EXPECT_EQ(reply->body, "no location");
}

TEST_F(HttpClientTest, RedirectToAnotherSchemeIsRefused) {
  // A fresh server per Location; each non-HTTP scheme is refused as a Protocol error with the 302
  // that Reply::redirect uses when no code is given.
  for (const char* location : {"ftp://127.0.0.1/file", "file:///etc/passwd", "gopher://x/"}) {
    TestHttpServer server;
    server.on("GET", "/go", Reply::redirect(location));
    auto reply = Client().send(get(server.url("/go")));
    ASSERT_FALSE(reply) << location;
    EXPECT_EQ(reply.error().kind, ErrorKind::Protocol) << location;
    EXPECT_EQ(reply.error().status, 302);
  }
}

TEST_F(HttpClientTest, SeeOtherTurnsAPostIntoAGetWithoutBody) {
  TestHttpServer server;
  server.on("POST", "/form", Reply::redirect("/done", 303));
  server.on("GET", "/done", Reply::text("ok"));
  Request request = get(server.url("/form"));
  request.method = "POST";
  request.body = "payload";
  request.headers = {{"Content-Type", "application/json"}};
  // After a 303 the next request must be a GET with an empty body and without the Content-Type
  // that described the dropped body.
  auto reply = Client().send(request);
  ASSERT_TRUE(reply) << reply.error().detail;
  auto done = server.requests_to("/done");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].method, "GET");
  EXPECT_EQ(done[0].body, "");
  EXPECT_FALSE(done[0].header("Content-Type"));
}

TEST_F(HttpClientTest, TemporaryRedirectKeepsMethodAndBody) {
  TestHttpServer server;
  server.on("POST", "/old", Reply::redirect("/new", 307));
  server.on("POST", "/new", Reply::text("ok"));
  Request request = get(server.url("/old"));
  request.method = "POST";
  request.body = "payload";
  // Unlike 303, a 307 must repeat the POST with the same body at the new path.
  ASSERT_TRUE(Client().send(request));
  auto seen = server.requests_to("/new");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, "payload");
}

TEST_F(HttpClientTest, CustomHeadersNeverReachAnotherOrigin) {
  TestHttpServer other;
  other.on("GET", "/landing", Reply::text("other"));
  TestHttpServer origin;
  origin.on("GET", "/away", Reply::redirect(other.url("/landing")));
  // Both a default header and a request header carry secrets here; only User-Agent is expected to
  // survive the hop to another server's port.
  Client client({.default_headers = {{"X-Default-Token", "default-secret"}}, .user_agent = "j4"});
  Request request = get(origin.url("/away"));
  request.headers = {{"Authorization", "Bearer request-secret"}};

  auto reply = client.send(request);
  ASSERT_TRUE(reply) << reply.error().detail;
  EXPECT_EQ(reply->body, "other");
  auto first = origin.last_request();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->header("Authorization"), "Bearer request-secret");
  EXPECT_EQ(first->header("X-Default-Token"), "default-secret");
  auto landed = other.last_request();
  ASSERT_TRUE(landed);
  // The second server is another origin, so neither the request's Authorization nor the default
  // token may reach it.
  EXPECT_FALSE(landed->header("Authorization"));
  EXPECT_FALSE(landed->header("X-Default-Token"));
  EXPECT_EQ(landed->header("User-Agent"), "j4");
}

TEST_F(HttpClientTest, SameServerUnderAnotherHostNameIsAnotherOrigin) {
  TestHttpServer server;
  server.on("GET", "/start", Reply::redirect(server.localhost_url("/named")));
  server.on("GET", "/named", Reply::text("by name"));
  Request request = get(server.url("/start"));
  request.headers = {{"X-Token", "secret-value"}};
  // Same port and same process, but the host name differs, and that alone drops the custom header.
  auto reply = Client().send(request);
  ASSERT_TRUE(reply) << reply.error().detail;
  auto named = server.requests_to("/named");
  ASSERT_EQ(named.size(), 1u);
  EXPECT_FALSE(named[0].header("X-Token"));  // "localhost" is not "127.0.0.1"
}

TEST_F(HttpClientTest, CustomHeadersStayOnASameOriginRedirect) {
  TestHttpServer server;
  server.on("GET", "/a", Reply::redirect("/b"));
  server.on("GET", "/b", Reply::redirect(server.url("/c")));
  server.on("GET", "/c", Reply::text("ok"));
  Client client({.default_headers = {{"X-Default-Token", "d-secret"}}});
  Request request = get(server.url("/a"));
  request.headers = {{"X-Token", "secret-value"}};
  // "/b" is reached by a relative Location and "/c" by an absolute one on the same origin; both
  // must still carry request and default headers.
  ASSERT_TRUE(client.send(request));
  for (const char* path : {"/b", "/c"}) {
    auto seen = server.requests_to(path);
    ASSERT_EQ(seen.size(), 1u) << path;
    EXPECT_EQ(seen[0].header("X-Token"), "secret-value") << path;
    EXPECT_EQ(seen[0].header("X-Default-Token"), "d-secret") << path;
  }
}

TEST_F(HttpClientTest, OverallTimeOutWhileTheServerIsSilent) {
  SilentServer silent;
  // Nothing ever arrives, so the 100 ms overall limit ends the call; with no head read, the error
  // has no status.
  auto reply = Client({.timeout = 100ms}).send(get(silent.url()));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, ErrorKind::Timeout);
  EXPECT_FALSE(reply.error().status);
}

TEST_F(HttpClientTest, ConnectTimeOutWhenTheConnectionNeverStands) {
  StalledConnectPort stalled;
  // while_connecting marks a time-out spent before the connection stood, as opposed to one spent
  // waiting for data.
  auto reply = Client({.connect_timeout = 100ms}).send(get(stalled.url()));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, ErrorKind::Timeout);
  EXPECT_TRUE(reply.error().while_connecting);
}

TEST_F(HttpClientTest, BodyTimeOutOnALongSilenceInTheBody) {
  TestHttpServer server;
  server.on("GET", "/drip", Reply::drip("abcdef", 2, 60s));  // the server cuts the pause short
  // "abcdef" in 2-byte pieces with 60 s pauses: the head has arrived, so the error carries 200,
  // and the 100 ms silence limit ends the call after connecting.
  auto reply = Client({.body_timeout = 100ms}).send(get(server.url("/drip")));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, ErrorKind::Timeout);
  EXPECT_EQ(reply.error().status, 200);
  EXPECT_FALSE(reply.error().while_connecting);
}

TEST_F(HttpClientTest, BodyTimeOutCountsSilenceNotTheWholeBody) {
  TestHttpServer server;
  // 249 pauses of 10 ms: the body takes longer than the limit, and no silence
  // comes near it even when a busy machine holds a piece back for a while.
  const std::string body(250, 'b');
  // 250 one-byte pieces leave 249 pauses of 10 ms, about 2.49 s in total, over the 2 s limit; the
  // call succeeds only if the limit measures each silence rather than the whole body.
  server.on("GET", "/drip", Reply::drip(body, 1, 10ms));
  auto reply = Client({.body_timeout = 2s}).send(get(server.url("/drip")));
  ASSERT_TRUE(reply) << reply.error().detail;
  EXPECT_EQ(reply->body, body);
}

TEST_F(HttpClientTest, BodyTimeOutDoesNotCoverTheWaitForTheHead) {
  TestHttpServer server;
  // The head comes after longer than the limit; the body follows it at once,
  // and a busy machine may still hold it back for a moment.
  server.on("GET", "/slow-head", Reply::text("late").after(3s));
  // The head waits 3 s, over the 2 s body limit, and the call still succeeds, so waiting for the
  // head is governed by other limits.
  auto reply = Client({.body_timeout = 2s}).send(get(server.url("/slow-head")));
  ASSERT_TRUE(reply) << reply.error().detail;
  EXPECT_EQ(reply->body, "late");
}

TEST_F(HttpClientTest, PerCallTimeOutsOverrideTheClients) {
  TestHttpServer server;
  server.on("GET", "/held", Reply::text("too late").after(60s));  // cut short at the end
  server.on("GET", "/slow", Reply::text("late").after(300ms));
  server.on("GET", "/drip", Reply::drip("abcdef", 2, 60s));

  Request short_call = get(server.url("/held"));
  // A 50 ms per-call limit cuts short a route held for 60 s, although the client itself sets no
  // overall limit.
  short_call.timeout = 50ms;
  auto cut = Client().send(short_call);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, ErrorKind::Timeout);

  Request long_call = get(server.url("/slow"));
  // Here the per-call limit is the longer one: the 300 ms delay would break the client's 50 ms
  // limit, yet kHangBound on the request lets the call succeed.
  long_call.timeout = kHangBound;
  auto waited = Client({.timeout = 50ms}).send(long_call);
  ASSERT_TRUE(waited) << waited.error().detail;

  Request body_call = get(server.url("/drip"));
  // The per-call body limit applies to the same slow drip used for the client-level body test.
  body_call.body_timeout = 50ms;
  auto silent_body = Client().send(body_call);
  ASSERT_FALSE(silent_body);
  EXPECT_EQ(silent_body.error().kind, ErrorKind::Timeout);

  StalledConnectPort stalled;
  Request connect_call = get(stalled.url());
  // The per-call connect limit yields a Timeout flagged as happening while connecting.
  connect_call.connect_timeout = 50ms;
  auto not_connected = Client().send(connect_call);
  ASSERT_FALSE(not_connected);
  EXPECT_EQ(not_connected.error().kind, ErrorKind::Timeout);
  EXPECT_TRUE(not_connected.error().while_connecting);
}

TEST_F(HttpClientTest, RefusedConnectionIsUnreachable) {
  RefusedPort refused;
  // kHangBound as overall limit keeps the call from hanging; a refused connection must be
  // Unreachable, flagged while_connecting and given a non-empty detail.
  auto reply = Client({.timeout = kHangBound}).send(get(refused.url()));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, ErrorKind::Unreachable);
  EXPECT_TRUE(reply.error().while_connecting);
  EXPECT_FALSE(reply.error().detail.empty());
}

TEST_F(HttpClientTest, MalformedOrBrokenRepliesAreClassified) {
  std::string many_headers = "HTTP/1.1 200 OK\r\n";
  // Each filler line is about 115 bytes, so close to 3,000 of them are added until the head passes
  // 320 KB; no single line is long, unlike the "300 KB header line" case.
  for (int i = 0; many_headers.size() < 320 * 1024; ++i) {
    many_headers += "X-Filler-" + std::to_string(i) + ": " + std::string(100, 'h') + "\r\n";
  }
  many_headers += "Content-Length: 0\r\n\r\n";
  struct Case {
    std::string name;
    std::string raw;
    RawEnding ending;
    ErrorKind kind;
  };
  // Empty replies, whether closed or reset, and a reset mid-body are Unreachable; anything that
  // arrives but cannot be parsed, is cut short by a clean close, or has an oversized head is
  // Protocol.
  const Case cases[] = {
      {"not http", "this is not http\r\n\r\n", RawEnding::Close, ErrorKind::Protocol},
      {"bad status line", "HTTP/1.1 abc\r\n\r\n", RawEnding::Close, ErrorKind::Protocol},
      {"truncated body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten..",
       RawEnding::Close, ErrorKind::Protocol},
      {"closed without a reply", "", RawEnding::Close, ErrorKind::Unreachable},
      {"reset without a reply", "", RawEnding::Reset, ErrorKind::Unreachable},
      {"garbage chunked body",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzzzz\r\nhello\r\n0\r\n\r\n",
       RawEnding::Close, ErrorKind::Protocol},
      {"reset in the body", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nabc",
       RawEnding::Reset, ErrorKind::Unreachable},
      {"300 KB header line",
       "HTTP/1.1 200 OK\r\nX-Long: " + std::string(300 * 1024, 'a') +
           "\r\nContent-Length: 0\r\n\r\n",
       RawEnding::Close, ErrorKind::Protocol},
      {"300 KB of headers", many_headers, RawEnding::Close, ErrorKind::Protocol},
  };
  // One client for the whole table, so that its transfers are reused: what a
  // reset leaves behind on a reused transfer must not colour the next failure.
  const Client client({.timeout = kHangBound});
  // A fresh raw server per case serves its fixed bytes and then ends the connection as the case
  // says.
  for (const Case& c : cases) {
    RawResponseServer server(c.raw, c.ending);
    auto reply = client.send(get(server.url()));
    ASSERT_FALSE(reply) << c.name;
    // Comparing names rather than enum values makes a mismatch print readable kinds.
    EXPECT_EQ(error_kind_name(reply.error().kind), error_kind_name(c.kind))
        << c.name << ": " << reply.error().detail;
  }
}

// The bool parameter chooses whether the oversized replies announce their length; the suite name
// says it is about Content-Length.
class SizeCapTest : public HttpClientTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SizeCapTest, RefusesABodyOverTheCap) {
  const bool announced = GetParam();
  TestHttpServer server;
  server.on("GET", "/big", Reply::oversized(100000, announced));
  // A body of exactly 1000 bytes with a 1000-byte cap must pass, so the cap is inclusive.
  server.on("GET", "/exact", Reply::oversized(1000, announced));
  Client client({.max_body_bytes = 1000});

  auto big = client.send(get(server.url("/big")));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, ErrorKind::TooLarge);
  EXPECT_EQ(big.error().status, 200);

  auto exact = client.send(get(server.url("/exact")));
  ASSERT_TRUE(exact) << exact.error().detail;
  EXPECT_EQ(exact->body.size(), 1000u);

  std::size_t streamed = 0;
  // Streaming enforces the same cap: the call fails as TooLarge and the handler has been given at
  // most the 1000 allowed bytes.
  auto big_stream = client.stream(get(server.url("/big")), [&](std::string_view piece) {
    streamed += piece.size();
    return true;
  });
  ASSERT_FALSE(big_stream);
  EXPECT_EQ(big_stream.error().kind, ErrorKind::TooLarge);
  EXPECT_LE(streamed, 1000u);

  Request uncapped = get(server.url("/big"));
  // A per-call value of 0 lifts the client's cap, and the full 100000 bytes are read.
  uncapped.max_body_bytes = 0;
  auto lifted = client.send(uncapped);
  ASSERT_TRUE(lifted) << lifted.error().detail;
  EXPECT_EQ(lifted->body.size(), 100000u);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutContentLength, SizeCapTest, ::testing::Bool());

TEST_F(HttpClientTest, AnnouncedOversizedBodyFailsBeforeAnyOfItArrives) {
  std::mutex mutex;
  std::condition_variable released_cv;
  bool released = false;
  std::atomic<int> pieces_sent{0};
  TestHttpServer server;
  Reply reply = Reply::oversized(50000, true);
  // Each body piece waits here until the test releases it, so the server cannot send any body
  // while the call is in flight; the 60 s bound keeps the server thread from waiting forever.
  reply.before_piece = [&](std::size_t) {
    std::unique_lock lock(mutex);
    released_cv.wait_for(lock, 60s, [&] { return released; });
    pieces_sent.fetch_add(1);
  };
  server.on("GET", "/big", reply);

  auto result = Client({.max_body_bytes = 1000}).send(get(server.url("/big")));
  // Read before the release below; if the client had waited for body bytes it would still be
  // blocked, so 0 here means the announced length alone caused the failure.
  const int sent_at_return = pieces_sent.load();
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  released_cv.notify_all();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::TooLarge);
  EXPECT_EQ(sent_at_return, 0);
}

// "0.0.0.0" reaches this machine's servers without being a loopback address,
// so the proxy rules apply to it as to any other machine's; the recording
// proxy notes the request and refuses to carry it anywhere.
std::string unspecified_host_url(const TestHttpServer& server, const std::string& path) {
  return "http://0.0.0.0:" + std::to_string(server.port()) + path;
}

TEST_F(HttpClientTest, EnvironmentProxyIsUsedWhenAllowed) {
  TestHttpServer server;
  RecordingProxy proxy;
  ScopedEnv env;
  env.set("http_proxy", proxy.url());
  const std::string url = unspecified_host_url(server, "/via");

  // The recording proxy answers 502 instead of forwarding, so a 502 reply, one recorded target
  // equal to the full URL and no hit on the server together prove the proxy was used.
  auto reply = Client({.use_env_proxy = true}).send(get(url));
  ASSERT_TRUE(reply) << reply.error().detail;
  EXPECT_EQ(reply->status, 502);
  EXPECT_EQ(proxy.targets(), std::vector<std::string>{url});
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(HttpClientTest, EnvironmentProxyIsIgnoredWhenOff) {
  TestHttpServer server;
  server.on("GET", "/direct", Reply::text("direct"));
  RecordingProxy proxy;
  ScopedEnv env;
  // Both http_proxy and all_proxy name the proxy, yet with use_env_proxy off the request goes
  // straight to the server.
  env.set("http_proxy", proxy.url()).set("all_proxy", proxy.url());

  auto reply = Client({.use_env_proxy = false}).send(get(unspecified_host_url(server, "/direct")));
  ASSERT_TRUE(reply) << reply.error().detail;
  EXPECT_EQ(reply->status, 200);
  EXPECT_TRUE(proxy.targets().empty());
  EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(HttpClientTest, NoProxyListBypassesTheProxy) {
  TestHttpServer server;
  server.on("GET", "/direct", Reply::text("direct"));
  RecordingProxy proxy;
  ScopedEnv env;
  env.set("http_proxy", proxy.url()).set("no_proxy", "0.0.0.0");
  // A default Client consults the environment, as the empty-header test relies on, so only the
  // no_proxy entry for the host keeps this request away from the proxy.
  auto reply = Client().send(get(unspecified_host_url(server, "/direct")));
  ASSERT_TRUE(reply) << reply.error().detail;
  EXPECT_EQ(reply->status, 200);
  EXPECT_TRUE(proxy.targets().empty());
  EXPECT_EQ(server.request_count(), 1u);
}

// What is sent to this machine's loopback address, a credential perhaps,
// never passes through a proxy, whatever the environment names.
TEST_F(HttpClientTest, LoopbackDestinationsNeverGoThroughTheProxy) {
  TestHttpServer server;
  server.on("GET", "/direct", Reply::text("direct"));
  TestHttpsServer secure;
  secure.on("GET", "/direct", Reply::text("direct"));
  RecordingProxy proxy;
  ScopedEnv env;
  // Upper- and lower-case variants are both set, so whichever spelling the client reads, a proxy
  // is configured.
  for (const char* name : {"http_proxy", "HTTPS_PROXY", "https_proxy", "all_proxy", "ALL_PROXY"}) {
    env.set(name, proxy.url());
  }
  const std::string port = std::to_string(server.port());
  const std::string urls[] = {
      "http://127.0.0.1:" + port + "/direct",
      "http://localhost:" + port + "/direct",
      // Other spellings of the address, as libcurl reads them.
      "http://127.1:" + port + "/direct",
      "http://0x7f000001:" + port + "/direct",
      "https://127.0.0.1:" + std::to_string(secure.port()) + "/direct",
  };
  // The CA file is needed only for the HTTPS URL; the four HTTP URLs all reach the same plain
  // server, hence the count of 4 below.
  const Client client({.ca_file = secure.ca_file()});
  for (const std::string& url : urls) {
    Request request = get(url);
    request.headers = {{"x-j4-peer-token", "loopback-secret"}};
    auto reply = client.send(request);
    ASSERT_TRUE(reply) << url << ": " << reply.error().detail;
    EXPECT_EQ(reply->status, 200) << url;
    EXPECT_EQ(reply->body, "direct") << url;
  }
  EXPECT_TRUE(proxy.targets().empty()) << ::testing::PrintToString(proxy.targets());
  EXPECT_EQ(server.request_count(), 4u);
  const auto seen = secure.last_request();
  ASSERT_TRUE(seen);
  // The token reaching the HTTPS server directly shows the request was not diverted through a
  // tunnel.
  EXPECT_EQ(seen->header("x-j4-peer-token"), "loopback-secret");
}

// The tunnel asked of the proxy carries none of the caller's headers.
TEST_F(HttpClientTest, HttpsThroughAProxyAsksForATunnelWithoutTheCallersHeaders) {
  TestHttpsServer server;
  RecordingProxy proxy;
  ScopedEnv env;
  env.set("https_proxy", proxy.url());
  const std::string authority = "0.0.0.0:" + std::to_string(server.port());
  Request request = get("https://" + authority + "/secure");
  request.headers = {{"Authorization", "Bearer tunnel-secret"}};

  auto reply = Client({.ca_file = server.ca_file()}).send(request);
  // The recording proxy refuses to open a tunnel to anything but loopback.
  ASSERT_FALSE(reply);
  auto asked = proxy.requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].method, "CONNECT");
  EXPECT_EQ(asked[0].target, authority);
  // No header of the CONNECT request may be the caller's Authorization, and no value may contain
  // its secret under another name.
  for (const auto& [name, value] : asked[0].headers) {
    EXPECT_NE(name, "Authorization");
    EXPECT_EQ(value.find("tunnel-secret"), std::string::npos) << name;
  }
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(HttpClientTest, HttpsTrustsTheExtraCaFile) {
  TestHttpsServer server;
  server.on("GET", "/secure", Reply::text("secret"));

  auto trusted = Client({.ca_file = server.ca_file()}).send(get(server.url("/secure")));
  ASSERT_TRUE(trusted) << trusted.error().detail;
  EXPECT_EQ(trusted->body, "secret");

  // The same CA file works when the server is reached as localhost, so the certificate is expected
  // to cover that name as well as the address.
  auto by_name = Client({.ca_file = server.ca_file()}).send(get(server.localhost_url("/secure")));
  ASSERT_TRUE(by_name) << by_name.error().detail;

  // Without the extra CA the handshake fails, reported as Unreachable while connecting.
  auto untrusted = Client().send(get(server.url("/secure")));
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().kind, ErrorKind::Unreachable);
  EXPECT_TRUE(untrusted.error().while_connecting);
}

TEST_F(HttpClientTest, HttpsRefusesACertificateFromAnotherCa) {
  TestHttpsServer server;
  TestHttpsServer stranger;
  // A CA that did not sign this server's certificate fails the handshake, so no request is ever
  // recorded.
  auto reply = Client({.ca_file = stranger.ca_file()}).send(get(server.url("/")));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, ErrorKind::Unreachable);
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(HttpClientTest, StreamHandsPiecesOverInOrderAsTheyArrive) {
  std::mutex mutex;
  std::condition_variable cv;
  std::size_t chunks_seen = 0;
  std::vector<bool> waits;  // whether the client had the previous piece in time
  TestHttpServer server;
  Reply reply = Reply::stream({"alpha,", "beta,", "gamma"});
  // Piece i is sent only once the client handler has taken i pieces; wait_for returns false if
  // that took the full 60 s, so any buffering on the client side would show up as a false in
  // waits.
  reply.before_piece = [&](std::size_t index) {
    std::unique_lock lock(mutex);
    waits.push_back(cv.wait_for(lock, 60s, [&] { return chunks_seen >= index; }));
  };
  server.on("GET", "/stream", reply.with_header("X-Stream", "1"));

  std::string body;
  std::vector<long> heads;
  bool head_before_body = false;
  auto result = Client().stream(
      get(server.url("/stream")),
      [&](std::string_view piece) {
        body.append(piece);
        std::lock_guard lock(mutex);
        ++chunks_seen;
        cv.notify_all();
        return true;
      },
      [&](long status, const std::vector<Header>& headers) {
        heads.push_back(status);
        // True only if the head handler ran before any body piece was appended.
        head_before_body = body.empty();
        for (const Header& h : headers) {
          if (h.name == "X-Stream") {
            EXPECT_EQ(h.value, "1");
          }
        }
      });
  ASSERT_TRUE(result) << result.error().detail;
  EXPECT_EQ(result->status, 200);
  // Pieces handed to the handler are not also collected, so the result keeps status and headers
  // with an empty body.
  EXPECT_TRUE(result->body.empty());
  EXPECT_EQ(result->header("X-Stream"), "1");
  EXPECT_EQ(body, "alpha,beta,gamma");
  EXPECT_EQ(heads, std::vector<long>{200});
  EXPECT_TRUE(head_before_body);
  std::lock_guard lock(mutex);
  EXPECT_EQ(waits, (std::vector<bool>{true, true, true}));
}

TEST_F(HttpClientTest, StreamStopsWhenTheHandlerSaysSo) {
  TestHttpServer server;
  // The handler refuses the first piece; with 50 ms between pieces, the Cancelled result after
  // exactly one call shows the transfer stopped right there.
  server.on("GET", "/stream", Reply::stream({"one", "two", "three"}, 50ms));
  int calls = 0;
  auto result = Client().stream(get(server.url("/stream")), [&](std::string_view) {
    ++calls;
    return false;
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(calls, 1);
}

TEST_F(HttpClientTest, StreamSeesOnlyTheFinalReplyOfARedirect) {
  TestHttpServer server;
  server.on("GET", "/from", Reply::redirect("/to").with_header("X-Hop", "first"));
  server.on("GET", "/to", Reply::stream({"final"}));
  std::string body;
  std::vector<long> heads;
  auto result = Client().stream(
      get(server.url("/from")),
      [&](std::string_view piece) {
        body.append(piece);
        return true;
      },
      [&](long status, const std::vector<Header>&) { heads.push_back(status); });
  ASSERT_TRUE(result) << result.error().detail;
  EXPECT_EQ(body, "final");
  EXPECT_EQ(heads, std::vector<long>{200});
}

TEST_F(HttpClientTest, StreamOfAStatusFailureCallsNoHandler) {
  TestHttpServer server;
  server.on("GET", "/err", Reply::text("went wrong", 500));
  bool called = false;
  // With non_2xx_is_error on, the 500 body goes into the error and neither the head nor the chunk
  // handler is called.
  auto result = Client({.non_2xx_is_error = true})
                    .stream(
                        get(server.url("/err")),
                        [&](std::string_view) {
                          called = true;
                          return true;
                        },
                        [&](long, const std::vector<Header>&) { called = true; });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Status);
  EXPECT_EQ(result.error().status, 500);
  EXPECT_EQ(result.error().body, "went wrong");
  EXPECT_FALSE(called);
}

TEST_F(HttpClientTest, CancelFlagEndsAWaitingCall) {
  SilentServer silent;
  StopSignal cancel;
  // The jthread raises the flag after 100 ms while send is blocked on the silent server, and is
  // joined when the test ends.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(100ms);
    cancel.request_stop();
  });
  Request request = get(silent.url());
  request.cancel = &cancel;
  auto reply = Client().send(request);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, ErrorKind::Cancelled);
}

TEST_F(HttpClientTest, CancelFlagEndsAStreamBetweenPieces) {
  TestHttpServer server;
  server.on("GET", "/stream", Reply::stream({"a", "b", "c", "d"}, 60s));
  StopSignal cancel;
  Request request = get(server.url("/stream"));
  request.cancel = &cancel;
  std::string body;
  auto result = Client().stream(request, [&](std::string_view piece) {
    body.append(piece);
    // The next piece is 60 s away, so the Cancelled result with only "a" shows the flag is checked
    // while waiting between pieces.
    cancel.request_stop();  // as another thread would, while the next piece is awaited
    return true;
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(body, "a");
}

TEST_F(HttpClientTest, RaisedCancelFlagSendsNothing) {
  TestHttpServer server;
  StopSignal cancel;
  // The flag is already raised before send, so the call must fail as Cancelled without contacting
  // the server.
  cancel.request_stop();
  Request request = get(server.url("/"));
  request.cancel = &cancel;
  auto reply = Client().send(request);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(HttpClientTest, InvalidUrlsSendNothing) {
  TestHttpServer server;
  const std::string port = std::to_string(server.port());
  // Covers an empty string, a missing scheme, non-HTTP schemes, ports out of range or malformed,
  // too many or too few slashes, an empty host, a space, a CR LF sequence and leading whitespace;
  // each must be InvalidUrl before any connection.
  const std::vector<std::string> urls = {
      "",
      "127.0.0.1:" + port + "/",
      "ftp://127.0.0.1:" + port + "/",
      "file:///etc/passwd",
      "http://127.0.0.1:99999/",
      "http://127.0.0.1:0/",
      "http://127.0.0.1:-1/",
      "http://127.0.0.1:" + port + "x/",
      "http:///127.0.0.1:" + port + "/",
      "http:/127.0.0.1:" + port + "/",
      "http://:" + port + "/",
      "http://127.0.0.1:" + port + "/a b",
      "http://127.0.0.1:" + port + "/\r\nX-Injected: 1",
      " http://127.0.0.1:" + port + "/",
  };
  Client client;
  for (const std::string& url : urls) {
    auto reply = client.send(get(url));
    ASSERT_FALSE(reply) << url;
    EXPECT_EQ(reply.error().kind, ErrorKind::InvalidUrl) << url;
  }
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(HttpClientTest, UnsendableMethodOrHeaderSendsNothing) {
  TestHttpServer server;
  Client client;
  Request bad_method = get(server.url("/"));
  // A space in the method, CR LF in a header value and a space in a header name would each break
  // the request line or add a header line, so all are refused before sending.
  bad_method.method = "GET /x";
  Request injected = get(server.url("/"));
  injected.headers = {{"X-Token", "a\r\nX-Injected: 1"}};
  Request bad_name = get(server.url("/"));
  bad_name.headers = {{"X Token", "a"}};
  for (const Request* request : {&bad_method, &injected, &bad_name}) {
    auto reply = client.send(*request);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, ErrorKind::InvalidUrl);
    // The detail must not echo the smuggled header text back.
    EXPECT_EQ(reply.error().detail.find("X-Injected"), std::string::npos);
  }
  // A newline in a default header is refused the same way, on each request that would carry it.
  Client with_bad_default({.default_headers = {{"X-Key", "v\n"}}});
  auto reply = with_bad_default.send(get(server.url("/")));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, ErrorKind::InvalidUrl);
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(HttpClientTest, EmptyHeaderValueIsSentAsEmpty) {
  // The proxy records the header lines exactly as they arrive.
  TestHttpServer server;
  RecordingProxy proxy;
  ScopedEnv env;
  env.set("http_proxy", proxy.url());
  Request request = get(unspecified_host_url(server, "/"));
  request.headers = {{"X-Empty", ""}};
  // The proxy records header lines as they arrive, so this checks that an empty value is sent
  // rather than dropped.
  ASSERT_TRUE(Client().send(request));
  auto asked = proxy.requests();
  ASSERT_EQ(asked.size(), 1u);
  const auto& headers = asked[0].headers;
  EXPECT_NE(
      std::find(headers.begin(), headers.end(), std::pair<std::string, std::string>("X-Empty", "")),
      headers.end());
}

TEST_F(HttpClientTest, OneClientServesSeveralThreadsAtOnce) {
  TestHttpServer server;
  server.on_prefix("GET", "/n/", [](const j4::testing::RecordedRequest& request) {
    // substr(3) strips "/n/", so each reply body is the thread's own index; the 20 ms delay keeps
    // several calls in flight at once.
    return Reply::text(request.path.substr(3)).after(20ms);
  });
  const Client client({.timeout = kHangBound});
  std::vector<std::string> bodies(8);
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      threads.emplace_back([&, i] {
        for (int round = 0; round < 3; ++round) {
          auto reply = client.send(get(server.url("/n/" + std::to_string(i))));
          bodies[i] += reply ? reply->body : "!";
        }
      });
    }
  }
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const std::string n = std::to_string(i);
    // Each of the eight threads ran three rounds, so thread 5 must hold "555" if no reply crossed
    // to another thread.
    EXPECT_EQ(bodies[i], n + n + n);
  }
}

TEST_F(HttpClientTest, MovedClientKeepsItsOptionsAndConnections) {
  TestHttpServer server;
  Client first({.user_agent = "moved"});
  // The moved-to client must keep the options and still send with them, checked through the
  // recorded User-Agent.
  Client second = std::move(first);
  EXPECT_EQ(second.options().user_agent, "moved");
  ASSERT_TRUE(second.send(get(server.url("/"))));
  auto seen = server.last_request();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->header("User-Agent"), "moved");
}

TEST(ErrorKindName, IsSnakeCase) {
  // Each kind's name is the lower-case snake-case form of its enumerator, as the seven checks
  // show.
  EXPECT_EQ(error_kind_name(ErrorKind::InvalidUrl), "invalid_url");
  EXPECT_EQ(error_kind_name(ErrorKind::Unreachable), "unreachable");
  EXPECT_EQ(error_kind_name(ErrorKind::Timeout), "timeout");
  EXPECT_EQ(error_kind_name(ErrorKind::TooLarge), "too_large");
  EXPECT_EQ(error_kind_name(ErrorKind::Protocol), "protocol");
  EXPECT_EQ(error_kind_name(ErrorKind::Status), "status");
  EXPECT_EQ(error_kind_name(ErrorKind::Cancelled), "cancelled");
}

TEST(DescribeError, NamesTheKindOnceAndAddsADetailThatSaysMore) {
  struct Case {
    ErrorKind kind;
    std::string detail;
    std::string described;
  };
  // An empty detail, or one equal to the kind's name, leaves just the name; any other detail
  // follows it after ": ", so "cancelled" never appears twice.
  const Case cases[] = {
      {ErrorKind::Timeout, "the call took longer than its time-out",
       "timeout: the call took longer than its time-out"},
      {ErrorKind::Unreachable, "", "unreachable"},
      {ErrorKind::Cancelled, "cancelled", "cancelled"},
      {ErrorKind::Cancelled, "the chunk handler threw", "cancelled: the chunk handler threw"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe_error(HttpError{.kind = c.kind, .detail = c.detail}), c.described);
  }
}

}  // namespace
}  // namespace j4::core::http
