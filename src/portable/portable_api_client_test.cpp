/*
 * Tests for address and peer-id checks, URL building, the instance secret and portable_api_call
 * against a local test server. The fixture removes proxy variables from the environment, starts a
 * server, and builds a fresh client for the "peer-1" path with a trailing "/" on the base. answer
 * installs the reply for the next call, and only_request expects exactly one recorded request. The
 * call tests cover the request's form, secret replacement, status and body handling, redirects,
 * the size limit, refused inputs, time-outs and an unreachable port.
 */
#include "portable/portable_api_client.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "core/util/base64.hpp"
#include "testing/loopback_ports.hpp"
#include "testing/recording_proxy.hpp"
#include "testing/scoped_env.hpp"
#include "testing/test_http_server.hpp"

namespace j4::portable {
namespace {

using core::json::Json;
using j4::testing::RecordedRequest;
using j4::testing::Reply;
using j4::testing::TestHttpServer;
using namespace std::chrono_literals;

// The path the fixture's client posts to, because client() always names peer "peer-1".
constexpr const char* kPath = "/public/v1/mesh/portable/peer-1";

struct AddressCase {
  const char* address;
  bool accepted;
};

TEST(PortableBaseAddress, ExactPrefixThenParsedUrl) {
  const AddressCase cases[] = {
      {"https://mesh.example", true},
      {"https://mesh.example/api/", true},
      {"https://mesh.example:8443", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.0.0.1:8080/base", true},
      // The prefix is byte-exact: no other case, host spelling or form.
      {"HTTPS://mesh.example", false},
      {"Https://mesh.example", false},
      {"http://mesh.example", false},
      {"http://localhost:8080", false},
      {"http://127.0.0.1", false},
      {"http://127.0.0.1/", false},
      {"http://127.0.0.2:8080", false},
      {" https://mesh.example", false},
      {"", false},
      // The prefix alone is not enough: the rest must parse to the same host.
      {"http://127.0.0.1:", false},
      {"http://127.0.0.1:/path", false},
      {"http://127.0.0.1:1@elsewhere/", false},
      {"http://127.0.0.1:80@127.0.0.1:81/", false},
      {"http://127.0.0.1:80abc", false},
      {"http://127.0.0.1:99999", false},
      {"https://", false},
      {"https:///path", false},
      {"https://mesh example", false},
  };
  // Every refusal must carry the same code, so callers need not tell prefix failures from parse
  // failures.
  for (const AddressCase& c : cases) {
    const core::Status checked = check_portable_base_address(c.address);
    EXPECT_EQ(checked.has_value(), c.accepted) << c.address;
    if (!checked) {
      EXPECT_EQ(checked.error().code_text(), "mesh_https_required") << c.address;
    }
  }
}

TEST(PortablePeerId, OnlyPlainSegmentsGoIntoThePath) {
  // "...x" passes because only the exact ids "." and ".." are refused, not every id starting with
  // dots.
  for (const char* id : {"peer-1", "A.b_c-9", "console.1", "...x"}) {
    EXPECT_TRUE(check_portable_peer_id(id).has_value()) << id;
  }
  for (const char* id : {"", ".", "..", "a/b", "a b", "a%2f", "a?b", "a#b", "é", "a\nb"}) {
    const core::Status checked = check_portable_peer_id(id);
    ASSERT_FALSE(checked.has_value()) << id;
    EXPECT_EQ(checked.error().code_text(), "invalid_peer_id");
  }
}

TEST(PortableEndpointUrl, TrailingSlashesGoBeforeThePath) {
  EXPECT_EQ(portable_endpoint_url("https://mesh.example///", "p-1").value(),
            "https://mesh.example/public/v1/mesh/portable/p-1");
  EXPECT_EQ(portable_endpoint_url("https://mesh.example/base", "p-1").value(),
            "https://mesh.example/base/public/v1/mesh/portable/p-1");
  // make_portable_api_client strips the slashes itself, even though no check runs there.
  EXPECT_EQ(make_portable_api_client("http://127.0.0.1:9//", "p", "t").base_address,
            "http://127.0.0.1:9");
}

TEST(PortableInstanceSecret, ThirtyTwoRandomBytesInUrlSafeBase64) {
  const auto first = make_instance_secret();
  const auto second = make_instance_secret();
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(first->size(), 43u);
  const auto bytes = core::decode_base64url(*first);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->size(), 32u);
  // Two calls giving different secrets show the bytes are not fixed; the sizes show 32 bytes
  // encoded as 43 characters.
  EXPECT_NE(*first, *second);
}

class PortableApiCallTest : public ::testing::Test {
 protected:
  // Proxy variables from the machine running the tests could otherwise route the loopback calls
  // elsewhere; the proxy test sets them again on purpose.
  j4::testing::ScopedEnv env = j4::testing::ScopedEnv::without_proxies();
  TestHttpServer server;

  PortableApiClient client(std::optional<std::string> secret = {}) {
    // The base ends in "/", so every call also exercises the stripping of trailing slashes.
    return make_portable_api_client(server.base_url() + "/", "peer-1", "tok-1", std::move(secret));
  }

  void answer(Reply reply) { server.on("POST", kPath, std::move(reply)); }

  // A new client per call, so state left over from an earlier call in the same test cannot affect
  // the next one.
  core::Result<Json> call(Json body = {{"op", "poll"}}) {
    PortableApiClient c = client();
    return portable_api_call(c, std::move(body));
  }

  RecordedRequest only_request() const {
    const auto requests = server.requests();
    EXPECT_EQ(requests.size(), 1u);
    // Hands back an empty request when none was recorded, so the caller's EXPECTs fail instead of
    // reading past an empty vector.
    return requests.empty() ? RecordedRequest{} : requests.front();
  }
};

TEST_F(PortableApiCallTest, PostsTheBodyWithTheCredentialToThePeersPath) {
  answer(Reply::json(R"({"state":"idle"})"));
  const auto reply = call({{"op", "poll"}});
  ASSERT_TRUE(reply.has_value()) << reply.error().display();
  EXPECT_EQ(*reply, (Json{{"state", "idle"}}));

  const RecordedRequest request = only_request();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, kPath);
  EXPECT_EQ(request.header("x-j4-peer-token"), "tok-1");
  EXPECT_EQ(request.header("content-type"), "application/json");
  // The desktop's bodies carry no instance secret.
  EXPECT_EQ(core::json::parse_strict(request.body).value(), (Json{{"op", "poll"}}));
}

// The loopback form carries the token in the clear: never through a proxy,
// whatever the environment names.
TEST_F(PortableApiCallTest, TheLoopbackFormNeverGoesThroughAProxy) {
  j4::testing::RecordingProxy proxy;
  // Both lower- and upper-case spellings are set, so a client that consulted either would reach
  // the recording proxy. The proxy must see nothing while the server still receives the token.
  for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) env.set(name, proxy.url());
  answer(Reply::json(R"({"state":"idle"})"));
  const auto reply = call();
  ASSERT_TRUE(reply.has_value()) << reply.error().display();
  EXPECT_TRUE(proxy.requests().empty());
  EXPECT_EQ(only_request().header("x-j4-peer-token"), "tok-1");
}

TEST_F(PortableApiCallTest, TheConsolesSecretReplacesAnyInTheBody) {
  answer(Reply::json(R"({"state":"pending"})"));
  PortableApiClient c = client("secret-of-this-run");
  // The body's own "forged" value must be overwritten by the client's secret, not kept beside it
  // or sent in its place.
  ASSERT_TRUE(portable_api_call(c, {{"op", "request"}, {"instanceSecret", "forged"}}).has_value());
  EXPECT_EQ(core::json::parse_strict(only_request().body).value(),
            (Json{{"op", "request"}, {"instanceSecret", "secret-of-this-run"}}));
}

struct StatusCase {
  const char* name;
  Reply reply;
  // Success: the value handed back. Failure: the error's code, or empty for
  // a plain message (a transport failure).
  std::optional<Json> value;
  std::string code;
};

// The route is re-installed for each case, and each call uses a fresh client. A 201 counts as
// success, a 2xx array or number comes back unchanged, and duplicate keys fail parsing even under
// a 200.
TEST_F(PortableApiCallTest, RepliesOfEveryStatusAreReadAsJson) {
  std::vector<StatusCase> cases;
  cases.push_back(
      {"2xx object", Reply::json(R"({"state":"active"})", 201), Json{{"state", "active"}}, ""});
  cases.push_back({"2xx array", Reply::json("[1,2]"), Json::array({1, 2}), ""});
  cases.push_back({"2xx number", Reply::json("5"), Json(5), ""});
  cases.push_back(
      {"409 with code", Reply::json(R"({"error":"portable_busy"})", 409), {}, "portable_busy"});
  cases.push_back({"403 with code and more",
                   Reply::json(R"({"error":"peer_revoked","x":1})", 403),
                   {},
                   "peer_revoked"});
  cases.push_back({"500 html", Reply::text("<html>oops</html>", 500), {}, "invalid_json"});
  cases.push_back({"200 html", Reply::text("<html>", 200), {}, "invalid_json"});
  cases.push_back(
      {"500 without error", Reply::json(R"({"message":"x"})", 500), {}, "portable_request_failed"});
  cases.push_back(
      {"500 error not a text", Reply::json(R"({"error":7})", 500), {}, "portable_request_failed"});
  cases.push_back({"404 array", Reply::json("[]", 404), {}, "portable_request_failed"});
  cases.push_back(
      {"duplicate keys", Reply::json(R"({"state":"a","state":"b"})"), {}, "invalid_json"});
  for (StatusCase& c : cases) {
    answer(std::move(c.reply));
    const auto reply = call();
    if (c.value) {
      ASSERT_TRUE(reply.has_value()) << c.name << ": " << reply.error().display();
      EXPECT_EQ(*reply, *c.value) << c.name;
    } else {
      ASSERT_FALSE(reply.has_value()) << c.name;
      EXPECT_EQ(reply.error().code_text(), c.code) << c.name << ": " << reply.error().display();
    }
  }
}

TEST_F(PortableApiCallTest, ARedirectIsAReplyAndIsNotFollowed) {
  TestHttpServer elsewhere;
  // A 307 is handed back as a reply rather than followed. Its body is not JSON, so the call fails
  // with invalid_json.
  answer(Reply::redirect(elsewhere.url(kPath), 307));
  const auto redirected = call({{"op", "redeem"}, {"code", "12345678"}});
  ASSERT_FALSE(redirected.has_value());
  EXPECT_EQ(redirected.error().code_text(), "invalid_json");

  // A 308 with a JSON error body yields that body's code. In both cases, the server named in
  // Location must see no request.
  answer(Reply::json(R"({"error":"moved"})", 308).with_header("Location", elsewhere.url(kPath)));
  const auto moved = call();
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error().code_text(), "moved");
  EXPECT_EQ(elsewhere.request_count(), 0u);
}

TEST_F(PortableApiCallTest, RepliesOverTheLimitFail) {
  answer(
      Reply::json(std::string(R"({"pad":")") + std::string(kPortableReplyLimitBytes, 'x') + "\"}"));
  const auto reply = call();
  ASSERT_FALSE(reply.has_value());
  EXPECT_FALSE(reply.error().has_code()) << reply.error().display();

  // Just under the limit still passes.
  answer(Reply::json(std::string(R"({"pad":")") + std::string(kPortableReplyLimitBytes - 10, 'x') +
                     "\"}"));
  EXPECT_TRUE(call().has_value());
}

TEST_F(PortableApiCallTest, RefusedAddressesAndPeerIdsSendNothing) {
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string base;
    std::string peer_id;
    const char* code;
  };
  // These cases cover a loopback host spelled as a name, a port followed by user information, an
  // id carrying "/", and a bare "..".
  const Case cases[] = {
      {"http://localhost:" + port, "peer-1", "mesh_https_required"},
      {"http://127.0.0.1:" + port + "@127.0.0.1:" + port, "peer-1", "mesh_https_required"},
      {"http://127.0.0.1:" + port, "../peer-1", "invalid_peer_id"},
      {"http://127.0.0.1:" + port, "..", "invalid_peer_id"},
  };
  for (const Case& c : cases) {
    PortableApiClient refused = make_portable_api_client(c.base, c.peer_id, "tok");
    const auto reply = portable_api_call(refused, {{"op", "poll"}});
    ASSERT_FALSE(reply.has_value()) << c.base << " " << c.peer_id;
    EXPECT_EQ(reply.error().code_text(), c.code);
  }
  // Checked once after all cases: the server, reachable at that port, received no request at all.
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(PortableApiCallTest, ACallThatTakesTooLongFailsAndTheNextOneSucceeds) {
  // A reply held far past the call's time-out (the server cuts the hold
  // short when it stops), so that only the time-out can end the call.
  answer(Reply::json(R"({"state":"idle"})").after(60s));
  PortableApiClient c = client();
  const auto started = std::chrono::steady_clock::now();
  const auto slow = portable_api_call(c, {{"op", "poll"}});
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(slow.has_value());
  EXPECT_FALSE(slow.error().has_code()) << slow.error().display();
  // The time-out cannot fire early, nor wait for the held reply.
  EXPECT_GE(took, 4500ms);
  EXPECT_LT(took, 40s);

  answer(Reply::json(R"({"state":"pending"})"));
  // The same client is reused after the time-out, showing that a failed call leaves it usable.
  const auto next = portable_api_call(c, {{"op", "poll"}});
  ASSERT_TRUE(next.has_value()) << next.error().display();
  EXPECT_EQ(*next, (Json{{"state", "pending"}}));
}

TEST(PortableApiCall, AnUnreachableServiceIsAPlainMessage) {
  // RefusedPort provides a URL whose connection fails, so the error comes from the transport: a
  // plain message with no code and non-empty text.
  const j4::testing::RefusedPort refused;
  PortableApiClient c = make_portable_api_client(refused.url("/"), "peer-1", "tok");
  const auto reply = portable_api_call(c, {{"op", "poll"}});
  ASSERT_FALSE(reply.has_value());
  EXPECT_FALSE(reply.error().has_code());
  EXPECT_FALSE(reply.error().display().empty());
}

}  // namespace
}  // namespace j4::portable
