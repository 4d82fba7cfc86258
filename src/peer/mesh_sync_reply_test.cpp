/*
 * Checks parse_sync_response and parse_error_dto against literal bodies. It covers the object and
 * array forms of a full reply, the defaults taken by absent or null optional members, and the
 * integer rules for counts. A table of refused bodies pairs each one with a phrase that its error
 * display must contain. Separate cases check that a cut-off body's values stay out of the message
 * and that deep nesting is refused. parse_error_dto is checked on its own, for which bodies yield
 * their error text.
 */
#include "peer/mesh_sync_reply.hpp"

#include <gtest/gtest.h>

#include <string>

namespace j4::peer {
namespace {

// An empty object is a readable reply, not an error. Every optional member comes back absent and
// signals is an empty vector.
TEST(SyncReply, AnEmptyObjectHasNothingAndDefaults) {
  auto reply = parse_sync_response("{}");
  ASSERT_TRUE(reply) << reply.error().display();
  EXPECT_FALSE(reply->server_time);
  EXPECT_FALSE(reply->next_sync_in_seconds);
  EXPECT_FALSE(reply->policy);
  EXPECT_FALSE(reply->degraded);
  EXPECT_TRUE(reply->signals.empty());
}

// All three bodies must decode to the same reply. The second is the array form, where positions
// follow member order and nested objects are arrays too. The third reorders members and adds
// unknown ones, including repeated unknown names, which must not trip the duplicate rule that
// applies only to known names.
TEST(SyncReply, ReadsEveryMemberInObjectAndArrayForm) {
  const char* const bodies[] = {
      R"({"serverTime":"2024-03-09T07:05:00Z","nextSyncInSeconds":30,
          "policy":{"profile":"open","grants":["clipboard:send"],"policyVersion":4,
                    "expiresAt":"2024-03-09T08:05:00Z"},
          "degraded":{"grants":["audio:send"]},
          "signals":[{"signalId":"s1","fromPeerId":"p2","kind":"offer","capability":"clipboard",
                      "payload":"x","createdAt":null,"expiresAt":"2024-03-09T07:06:00Z"}]})",
      R"(["2024-03-09T07:05:00Z",30,["open",["clipboard:send"],4,"2024-03-09T08:05:00Z"],
          [["audio:send"]],[["s1","p2","offer","clipboard","x",null,"2024-03-09T07:06:00Z"]]])",
      // Unknown members are ignored, whatever they hold, repeats included.
      R"({"extra":1,"extra":{"policy":1,"policy":2},"serverTime":"2024-03-09T07:05:00Z",
          "nextSyncInSeconds":30,"degraded":{"grants":["audio:send"],"note":[1,2]},
          "policy":{"grants":["clipboard:send"],"profile":"open","policyVersion":4,
                    "expiresAt":"2024-03-09T08:05:00Z","v":null,"v":true},
          "signals":[{"signalId":"s1","fromPeerId":"p2","kind":"offer","capability":"clipboard",
                      "payload":"x","expiresAt":"2024-03-09T07:06:00Z","hops":3,"hops":4}]})",
  };
  // SCOPED_TRACE attaches the body to any failure below, so a failing form can be told from the
  // others.
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    auto reply = parse_sync_response(body);
    ASSERT_TRUE(reply) << reply.error().display();
    EXPECT_EQ(reply->server_time, "2024-03-09T07:05:00Z");
    EXPECT_EQ(reply->next_sync_in_seconds, 30u);
    ASSERT_TRUE(reply->policy);
    EXPECT_EQ(reply->policy->profile, "open");
    EXPECT_EQ(reply->policy->grants, std::vector<std::string>{"clipboard:send"});
    EXPECT_EQ(reply->policy->policy_version, 4u);
    EXPECT_EQ(reply->policy->expires_at, "2024-03-09T08:05:00Z");
    ASSERT_TRUE(reply->degraded);
    EXPECT_EQ(reply->degraded->grants, std::vector<std::string>{"audio:send"});
    ASSERT_EQ(reply->signals.size(), 1u);
    const auto& signal = reply->signals[0];
    EXPECT_EQ(signal.signal_id, "s1");
    EXPECT_EQ(signal.from_peer_id, "p2");
    EXPECT_EQ(signal.kind, "offer");
    EXPECT_EQ(signal.capability, "clipboard");
    EXPECT_EQ(signal.payload, "x");
    // createdAt is null in the first two bodies and absent in the third; both must give an empty
    // optional.
    EXPECT_FALSE(signal.created_at);
    EXPECT_EQ(signal.expires_at, "2024-03-09T07:06:00Z");
  }
}

// A null optional member reads as absent, and policy needs only profile. A signal written as a
// four-element array fills just its four required members, leaving payload empty and both times
// absent. Absence differs from null for payload, though: the refusal table rejects "payload":null.
TEST(SyncReply, OptionalMembersTakeTheirDefaults) {
  auto reply = parse_sync_response(
      R"({"serverTime":null,"nextSyncInSeconds":null,"policy":{"profile":"capture_only"},
          "degraded":null,"signals":[["s1","p2","end","audio"]]})");
  ASSERT_TRUE(reply) << reply.error().display();
  EXPECT_FALSE(reply->server_time);
  EXPECT_FALSE(reply->next_sync_in_seconds);
  ASSERT_TRUE(reply->policy);
  EXPECT_TRUE(reply->policy->grants.empty());
  EXPECT_EQ(reply->policy->policy_version, 0u);
  EXPECT_FALSE(reply->policy->expires_at);
  EXPECT_FALSE(reply->degraded);
  ASSERT_EQ(reply->signals.size(), 1u);
  EXPECT_EQ(reply->signals[0].payload, "");
  EXPECT_FALSE(reply->signals[0].expires_at);
}

// JSON has one zero: written "-0" it is the same unsigned integer as "0".
TEST(SyncReply, MinusZeroIsTheIntegerZero) {
  // The top-level count and the nested policyVersion both go through the unsigned reading. Each -0
  // must give 0, while -1 and -3 in the refusal table are rejected.
  auto reply = parse_sync_response(
      R"({"nextSyncInSeconds":-0,"policy":{"profile":"open","policyVersion":-0}})");
  ASSERT_TRUE(reply) << reply.error().display();
  EXPECT_EQ(reply->next_sync_in_seconds, 0u);
  ASSERT_TRUE(reply->policy);
  EXPECT_EQ(reply->policy->policy_version, 0u);
}

// Each body must fail, and its error display must contain the paired fragment. Among the cases:
// trailing content after a complete value is refused, and a six-element array exceeds the five
// reply members. 1e2 is refused although it is whole, as is 18446744073709551616, one past the
// largest uint64.
TEST(SyncReply, UnreadableRepliesAreRefused) {
  const struct {
    const char* body;
    // Only a substring of the message is matched, so a member name pins which member was blamed,
    // not the exact wording.
    const char* says;
  } cases[] = {
      {"", "not valid JSON"},
      {"{", "not valid JSON"},
      {"{} {}", "not valid JSON"},
      {"null", "expected an object or an array"},
      {"\"text\"", "expected an object or an array"},
      {R"({"serverTime":"a","serverTime":"b"})", "duplicate field \"serverTime\""},
      {R"({"policy":{"profile":"open","profile":"open"}})", "duplicate field \"profile\""},
      {R"(["t",1,["open"],{"grants":[],"grants":[]}])", "duplicate field \"grants\""},
      {R"({"signals":[{"signalId":"a","signalId":"b"}]})", "duplicate field \"signalId\""},
      {R"({"signals":[["a","p","offer","clipboard"],{"kind":"x","kind":"y"}]})",
       "duplicate field \"kind\""},
      {R"([null,null,null,null,[],"sixth"])", "invalid length"},
      {R"({"nextSyncInSeconds":-1})", "nextSyncInSeconds"},
      {R"({"nextSyncInSeconds":1.5})", "nextSyncInSeconds"},
      {R"({"nextSyncInSeconds":1e2})", "nextSyncInSeconds"},
      {R"({"nextSyncInSeconds":18446744073709551616})", "nextSyncInSeconds"},
      {R"({"nextSyncInSeconds":"60"})", "nextSyncInSeconds"},
      {R"({"serverTime":5})", "serverTime"},
      {R"({"policy":{}})", "missing field \"profile\""},
      {R"({"policy":{"profile":1}})", "profile"},
      {R"({"policy":{"profile":"open","grants":null}})", "grants"},
      {R"({"policy":{"profile":"open","grants":["a",1]}})", "grants"},
      {R"({"policy":{"profile":"open","policyVersion":null}})", "policyVersion"},
      {R"({"policy":{"profile":"open","policyVersion":-3}})", "policyVersion"},
      {R"({"policy":"open"})", "\"policy\""},
      {R"({"degraded":{"grants":"audio:send"}})", "grants"},
      {R"({"signals":null})", "signals"},
      {R"({"signals":{}})", "signals"},
      {R"({"signals":[{"signalId":"s","fromPeerId":"p","kind":"offer"}]})",
       "missing field \"capability\""},
      {R"({"signals":[{"signalId":"s","fromPeerId":"p","kind":"offer","capability":"x",
                       "payload":null}]})",
       "payload"},
  };
  // ASSERT_FALSE ends the test at the first body that is wrongly accepted, before its error is
  // read.
  for (const auto& c : cases) {
    auto reply = parse_sync_response(c.body);
    ASSERT_FALSE(reply) << c.body;
    EXPECT_NE(reply.error().display().find(c.says), std::string::npos)
        << c.body << ": " << reply.error().display();
  }
}

// The body stops inside a string, so parsing fails. The text given after "x" must not show up in
// the display, matching the rule that failures never repeat body values.
TEST(SyncReply, ErrorsNeverRepeatTheBody) {
  auto reply = parse_sync_response(R"({"policy":{"profile":"open"},"x":"secret-token-123)");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().display().find("secret-token-123"), std::string::npos)
      << reply.error().display();
}

// A hundred thousand nested arrays under an unknown member must still be refused with a message
// naming nesting. Depth therefore counts even where the value itself would be ignored.
TEST(SyncReply, DeepNestingIsRefusedBeforeItIsBuilt) {
  const std::string deep = "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  auto reply = parse_sync_response(deep);
  ASSERT_FALSE(reply);
  EXPECT_NE(reply.error().display().find("nesting"), std::string::npos);
  // The length argument keeps the NUL inside the five-byte body, so the second object after it is
  // trailing content and the body is refused.
  EXPECT_FALSE(parse_sync_response(std::string("{}\0{}", 5)));
}

// Text comes back only for an object with one string "error", or a one-element array holding that
// text. Repeats of an unknown member are tolerated. A repeated "error", a number, null, non-JSON
// or a two-element array all give nothing.
TEST(ErrorDto, GivesTheErrorTextOnly) {
  const struct {
    const char* body;
    std::optional<std::string> error;
  } cases[] = {
      {R"({"error":"forbidden"})", "forbidden"},
      {R"({"error":"peer_revoked","detail":"x","detail":"y"})", "peer_revoked"},
      {R"(["too_many_requests"])", "too_many_requests"},
      {R"({"error":null})", std::nullopt},
      {R"({"error":404})", std::nullopt},
      {R"({"error":"a","error":"b"})", std::nullopt},
      {R"({})", std::nullopt},
      {"", std::nullopt},
      {"<html>Not Found</html>", std::nullopt},
      {R"(["a","b"])", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_error_dto(c.body), c.error) << c.body;
  }
}

}  // namespace
}  // namespace j4::peer
