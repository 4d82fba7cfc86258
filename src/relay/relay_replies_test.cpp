/*
 * Checks the relay reply readers against literal bodies. The cases cover the heartbeat interval
 * conversion, which members of a bridge reply are kept, and how a claim becomes NoJob,
 * MalformedJob or a ClaimedJob holding a Complete, Embed or Other request. Each text and input
 * bound is tested at its limit and just past it. The parameterised suites define PrintTo so that a
 * failing case is named by its body. The helper claimed returns an empty ClaimedJob after a failed
 * expectation, so each test can go on comparing fields.
 */
#include "relay/relay_replies.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "relay/relay_config.hpp"

namespace j4::relay {
namespace {

// Saturation targets: counts past the unsigned range read as kU64Max, and maxTokensOut values past
// int64 read as kI64Max or kI64Min.
constexpr auto kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr auto kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto kI64Min = std::numeric_limits<std::int64_t>::min();

// A body and the interval it should give, or none where the value is unusable.
struct IntervalCase {
  const char* body;
  std::optional<std::uint64_t> interval;
};

// gtest calls this to print a failing parameter, so the report shows the body instead of raw
// bytes.
void PrintTo(const IntervalCase& c, std::ostream* os) { *os << c.body; }

class HeartbeatIntervalTest : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(HeartbeatIntervalTest, ConvertsTheInterval) {
  const auto reply = parse_bridge_reply(GetParam().body);
  ASSERT_TRUE(reply.has_value()) << GetParam().body;
  EXPECT_EQ(reply->heartbeat_interval_ms, GetParam().interval) << GetParam().body;
}

// Fractions are cut toward zero, so 0.5 reads as 0 and gives none while 7500.9 gives 7500.
// Negatives, texts and null also give none. Finite numbers past 2^64 - 1, such as 1e30 or
// 18446744073709551616, saturate to kU64Max.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeartbeatIntervalTest,
    ::testing::Values(IntervalCase{R"({"heartbeatIntervalMs":0.5})", std::nullopt},
                      IntervalCase{R"({"heartbeatIntervalMs":7500.9})", 7500},
                      IntervalCase{R"({"heartbeatIntervalMs":15000})", 15000},
                      IntervalCase{R"({"heartbeatIntervalMs":0})", std::nullopt},
                      IntervalCase{R"({"heartbeatIntervalMs":-3})", std::nullopt},
                      IntervalCase{R"({"heartbeatIntervalMs":"5000"})", std::nullopt},
                      IntervalCase{R"({"heartbeatIntervalMs":null})", std::nullopt},
                      IntervalCase{R"({"heartbeatIntervalMs":1e30})", kU64Max},
                      IntervalCase{R"({"heartbeatIntervalMs":18446744073709551615})", kU64Max},
                      IntervalCase{R"({"heartbeatIntervalMs":18446744073709551616})", kU64Max},
                      // Beyond the range of a double: infinite, so not kept.
                      IntervalCase{R"({"heartbeatIntervalMs":1e400})", std::nullopt},
                      IntervalCase{R"({"heartbeatIntervalMs":-1e400})", std::nullopt},
                      IntervalCase{R"({})", std::nullopt}));

// The address keeps its spaces, an empty bridgeId is kept as "", and the unknown key "x" is
// ignored.
TEST(ParseBridgeReplyTest, ReadsAddressAndBridge) {
  const auto reply = parse_bridge_reply(
      R"({"ollamaBaseUrl":" http://127.0.0.1:11434 ","bridge":{"bridgeId":"","name":"Desk"},"x":1})");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->ollama_base_url, " http://127.0.0.1:11434 ");  // not trimmed here
  EXPECT_EQ(reply->bridge_id, "");
  EXPECT_EQ(reply->bridge_name, "Desk");
}

// Every member here is empty or of the wrong type, so each reply reads as a default BridgeReply
// instead of failing.
TEST(ParseBridgeReplyTest, IgnoresUnusableMembers) {
  const auto reply =
      parse_bridge_reply(R"({"ollamaBaseUrl":"","bridge":"b1","heartbeatIntervalMs":true})");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, BridgeReply{});
  const auto numbers = parse_bridge_reply(R"({"ollamaBaseUrl":5,"bridge":{"bridgeId":7}})");
  ASSERT_TRUE(numbers.has_value());
  EXPECT_EQ(*numbers, BridgeReply{});
}

// Only a JSON object passes, and the last body shows that text after the object is refused.
TEST(ParseBridgeReplyTest, RefusesWhatIsNotAnObject) {
  for (const char* body : {"[]", "not json", "", "null", "\"text\"", "{\"a\":1} trailing"}) {
    EXPECT_FALSE(parse_bridge_reply(body).has_value()) << body;
  }
}

// Only the key "job" counts. A missing key, a key named "jobs" and an array holding the object are
// all BadBody, while {"job":null} is NoJob.
TEST(ParseClaimReplyTest, NoJobAndBadBodies) {
  EXPECT_EQ(parse_claim_reply(R"({"job":null})"), ClaimReply{NoJob{}});
  for (const char* body : {"{}", R"({"jobs":null})", "[]", "nope", R"([{"job":null}])"}) {
    EXPECT_FALSE(parse_claim_reply(body).has_value()) << body;
  }
}

TEST(ParseClaimReplyTest, JobsWithoutUsableIdAreMalformed) {
  for (const char* body :
       {R"({"job":{"kind":"embed"}})", R"({"job":{"jobId":" \u3000 ","kind":"complete"}})",
        R"({"job":{"jobId":12}})", R"({"job":5})", R"({"job":"j1"})"}) {
    EXPECT_EQ(parse_claim_reply(body), ClaimReply{MalformedJob{}}) << body;
  }
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros work only in functions returning
// void. On failure it returns an empty ClaimedJob so the caller's checks still run and report.
ClaimedJob claimed(const char* body) {
  auto reply = parse_claim_reply(body);
  EXPECT_TRUE(reply.has_value()) << body;
  if (!reply) return {};
  const auto* job = std::get_if<ClaimedJob>(&*reply);
  EXPECT_NE(job, nullptr) << body;
  return job ? *job : ClaimedJob{};
}

// The id is trimmed, an empty system is kept as "" rather than none, and every other member lands
// in its field.
TEST(ParseClaimReplyTest, ReadsACompleteJob) {
  const auto job = claimed(R"({"job":{"jobId":" j1 ","kind":"complete","request":{
      "modelId":"llama3","prompt":"hi","system":"","temperature":0.25,"maxTokensOut":64,
      "stream":true}}})");
  EXPECT_EQ(job.job_id, "j1");
  EXPECT_EQ(job.kind, "complete");
  CompleteRequest expected{"llama3", "hi", 64, "", 0.25, true};
  EXPECT_EQ(job.request, JobRequest{expected});
}

// Wrong-typed optional members fall back to defaults: system and temperature become none, and
// "stream":"true" becomes false because only a JSON boolean counts.
TEST(ParseClaimReplyTest, CompleteJobDefaults) {
  const auto job = claimed(
      R"({"job":{"jobId":"j","kind":"complete","request":{"modelId":"m","prompt":"p",
      "system":3,"temperature":"hot","stream":"true"}}})");
  EXPECT_EQ(
      job.request,
      JobRequest{(CompleteRequest{"m", "p", std::nullopt, std::nullopt, std::nullopt, false})});
}

// An empty input array is still a valid embedding job, with no inputs.
TEST(ParseClaimReplyTest, ReadsAnEmbedJob) {
  const auto job = claimed(
      R"({"job":{"jobId":"e1","kind":"embed","request":{"modelId":"nomic","input":["a","b"]}}})");
  EXPECT_EQ(job.request, JobRequest{(EmbedRequest{"nomic", {"a", "b"}})});
  const auto empty =
      claimed(R"({"job":{"jobId":"e2","kind":"embed","request":{"modelId":"n","input":[]}}})");
  EXPECT_EQ(empty.request, JobRequest{(EmbedRequest{"n", {}})});
}

// A claim body and the Other request it must become.
struct OtherCase {
  const char* body;
  OtherRequest expected;
};

void PrintTo(const OtherCase& c, std::ostream* os) { *os << c.body; }

class OtherRequestTest : public ::testing::TestWithParam<OtherCase> {};

TEST_P(OtherRequestTest, IsOther) {
  EXPECT_EQ(claimed(GetParam().body).request, JobRequest{GetParam().expected}) << GetParam().body;
}

// In order: the kind is compared case-sensitively, a non-text prompt, no modelId (model ""), an
// input array holding a number, input as a single string, no request at all, an unknown kind
// keeping its model, and a non-text kind read as "".
INSTANTIATE_TEST_SUITE_P(
    Cases, OtherRequestTest,
    ::testing::Values(
        OtherCase{
            R"({"job":{"jobId":"j","kind":"Complete","request":{"modelId":"m","prompt":"p"}}})",
            {"Complete", "m"}},
        OtherCase{R"({"job":{"jobId":"j","kind":"complete","request":{"modelId":"m","prompt":1}}})",
                  {"complete", "m"}},
        OtherCase{R"({"job":{"jobId":"j","kind":"complete","request":{"prompt":"p"}}})",
                  {"complete", ""}},
        OtherCase{
            R"({"job":{"jobId":"j","kind":"embed","request":{"modelId":"m","input":["a",2]}}})",
            {"embed", "m"}},
        OtherCase{R"({"job":{"jobId":"j","kind":"embed","request":{"modelId":"m","input":"a"}}})",
                  {"embed", "m"}},
        OtherCase{R"({"job":{"jobId":"j","kind":"complete"}})", {"complete", ""}},
        OtherCase{R"({"job":{"jobId":"j","kind":"image","request":{"modelId":"sd"}}})",
                  {"image", "sd"}},
        OtherCase{R"({"job":{"jobId":"j","kind":7,"request":{"modelId":"m","prompt":"p"}}})",
                  {"", "m"}}));

// A relay's texts are bounded when its reply is read: nothing past a bound is
// kept whole, whatever the reply holds.
std::string job_body(std::string_view id, std::string_view kind, std::string_view model,
                     std::string_view request_rest = R"("prompt":"p")") {
  // Pastes the parts in unescaped, so callers pass only texts without quotes or backslashes. The
  // default rest gives a complete job its prompt.
  return std::string(R"({"job":{"jobId":")") + std::string(id) + R"(","kind":")" +
         std::string(kind) + R"(","request":{"modelId":")" + std::string(model) + "\"," +
         std::string(request_rest) + "}}}";
}

// A 256-byte id padded by a space on each side fits once trimmed. 257 bytes makes the job
// malformed, and so does a 3,000,000-byte id, which is refused rather than cut.
TEST(ClaimBoundsTest, AnIdPastItsBoundMakesTheJobMalformed) {
  const std::string fits(kMaxJobIdBytes, 'i');
  EXPECT_EQ(claimed(job_body(" " + fits + " ", "complete", "m").c_str()).job_id, fits);
  EXPECT_EQ(parse_claim_reply(job_body(fits + "i", "complete", "m")), ClaimReply{MalformedJob{}});
  EXPECT_EQ(parse_claim_reply(job_body(std::string(3'000'000, 'i'), "complete", "m")),
            ClaimReply{MalformedJob{}});
}

// The kind and model are each cut to their bound and followed by "…". The model id is too long to
// run, so the complete job becomes Other.
TEST(ClaimBoundsTest, AHugeKindAndModelAreKeptCutAndTheJobIsNotRun) {
  const std::string kind(3'000'000, 'k');
  const std::string model(3'000'000, 'm');
  const ClaimedJob job = claimed(job_body("j1", kind, model).c_str());
  EXPECT_EQ(job.kind, std::string(kMaxJobKindBytes, 'k') + "…");
  EXPECT_EQ(job.request,
            JobRequest{(OtherRequest{job.kind, std::string(kMaxModelIdBytes, 'm') + "…"})});
}

TEST(ClaimBoundsTest, AKindIsReadWholeBeforeItIsCut) {
  // Cut to its bound this kind would begin with "complete"; it is still no
  // kind the bridge serves.
  const std::string kind = "complete" + std::string(kMaxJobKindBytes, ' ');
  const ClaimedJob job = claimed(job_body("j1", kind, "m").c_str());
  EXPECT_TRUE(std::holds_alternative<OtherRequest>(job.request));
  // "complete" plus 64 spaces is 72 bytes, so the kept kind is its first 64 bytes plus the bytes
  // of the marker.
  EXPECT_EQ(job.kind.size(), kMaxJobKindBytes + std::string_view("…").size());
}

// 800 bytes is the longest runnable model id. At 801 bytes, both complete and embed jobs become
// Other, with the id cut to 800 bytes plus the marker.
TEST(ClaimBoundsTest, AModelIdPastItsBoundIsNotRun) {
  const std::string fits(kMaxModelIdBytes, 'm');
  EXPECT_TRUE(std::holds_alternative<CompleteRequest>(
      claimed(job_body("j1", "complete", fits).c_str()).request));
  EXPECT_EQ(claimed(job_body("j1", "complete", fits + "m").c_str()).request,
            JobRequest{(OtherRequest{"complete", fits + "…"})});
  EXPECT_EQ(claimed(job_body("j1", "embed", fits + "m", R"("input":["a"])").c_str()).request,
            JobRequest{(OtherRequest{"embed", fits + "…"})});
}

// Builds an "input" member of count texts, each made of bytes_each copies of 'x'.
std::string inputs_json(std::size_t count, std::size_t bytes_each) {
  std::string list = R"("input":[)";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) list += ",";
    list += "\"" + std::string(bytes_each, 'x') + "\"";
  }
  return list + "]";
}

// Both bounds are inclusive. 256 texts run, and 257 do not even when empty. One text of exactly
// 1,048,576 bytes runs, and two halves meet the total exactly. Two halves plus one byte each go 2
// bytes over.
TEST(ClaimBoundsTest, AnEmbeddingJobPastItsInputBoundsIsNotRun) {
  const struct {
    std::size_t count, bytes_each;
    bool runs;
  } cases[] = {
      {kMaxEmbedInputs, 1, true},
      {kMaxEmbedInputs + 1, 0, false},
      {2'621'440, 0, false},  // what a 10 MiB claim can hold
      {1, kMaxEmbedInputBytes, true},
      {2, kMaxEmbedInputBytes / 2, true},
      {2, kMaxEmbedInputBytes / 2 + 1, false},
  };
  for (const auto& c : cases) {
    const ClaimedJob job =
        claimed(job_body("e1", "embed", "nomic", inputs_json(c.count, c.bytes_each)).c_str());
    // A refused job still keeps its kind and model id, as Other.
    if (c.runs) {
      const auto* embed = std::get_if<EmbedRequest>(&job.request);
      ASSERT_NE(embed, nullptr) << c.count << " x " << c.bytes_each;
      EXPECT_EQ(embed->inputs.size(), c.count);
    } else {
      EXPECT_EQ(job.request, JobRequest{(OtherRequest{"embed", "nomic"})})
          << c.count << " x " << c.bytes_each;
    }
  }
}

TEST(BridgeReplyBoundsTest, AProposedAddressPastItsBoundIsKeptCut) {
  const std::string lan = "http://10.0.0.5/" + std::string(4'000'000, 'a');
  const auto reply = parse_bridge_reply(R"({"ollamaBaseUrl":")" + lan + "\"}");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->ollama_base_url, lan.substr(0, kMaxProposedOllamaUrlBytes) + "…");

  const std::string fits = "http://localhost:" + std::string(kMaxProposedOllamaUrlBytes - 17, '1');
  const auto kept = parse_bridge_reply(R"({"ollamaBaseUrl":")" + fits + "\"}");
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->ollama_base_url, fits);
}

// The name is cut to 256 bytes plus the marker. The id one byte past 256 is dropped rather than
// cut, while an id of exactly 256 bytes is kept.
TEST(BridgeReplyBoundsTest, ALongBridgeNameIsCutAndALongIdIsDropped) {
  const std::string name(1'000'000, 'n');
  const std::string id(kMaxBridgeIdBytes + 1, 'b');
  const auto reply =
      parse_bridge_reply(R"({"bridge":{"bridgeId":")" + id + R"(","name":")" + name + "\"}}");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->bridge_id, std::nullopt);
  EXPECT_EQ(reply->bridge_name, std::string(kMaxBridgeNameBytes, 'n') + "…");
  const std::string fits(kMaxBridgeIdBytes, 'b');
  EXPECT_EQ(parse_bridge_reply(R"({"bridge":{"bridgeId":")" + fits + "\"}}")->bridge_id, fits);
}

// A JSON number text for maxTokensOut and the value expected from it.
struct MaxTokensCase {
  const char* value;
  std::optional<std::int64_t> expected;
};

void PrintTo(const MaxTokensCase& c, std::ostream* os) { *os << c.value; }

class MaxTokensTest : public ::testing::TestWithParam<MaxTokensCase> {};

TEST_P(MaxTokensTest, Converts) {
  const std::string body =
      std::string(R"({"job":{"jobId":"j","kind":"complete","request":{"modelId":"m",)") +
      R"("prompt":"p","maxTokensOut":)" + GetParam().value + "}}}";
  const auto job = claimed(body.c_str());
  const auto* complete = std::get_if<CompleteRequest>(&job.request);
  ASSERT_NE(complete, nullptr);
  EXPECT_EQ(complete->max_tokens_out, GetParam().expected) << GetParam().value;
}

// Fractions are cut toward zero both ways (1.9 to 1, -1.9 to -1). Finite numbers past the int64
// range saturate, including 2^64 - 1 and one below kI64Min. Infinities, texts and null give none.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaxTokensTest,
    ::testing::Values(MaxTokensCase{"1.9", 1}, MaxTokensCase{"-1", -1}, MaxTokensCase{"-1.9", -1},
                      MaxTokensCase{"1e300", kI64Max}, MaxTokensCase{"-1e300", kI64Min},
                      MaxTokensCase{"18446744073709551615", kI64Max}, MaxTokensCase{"256", 256},
                      MaxTokensCase{"1e400", std::nullopt}, MaxTokensCase{"-1e400", std::nullopt},
                      MaxTokensCase{"-9223372036854775809", kI64Min},
                      MaxTokensCase{"\"256\"", std::nullopt}, MaxTokensCase{"null", std::nullopt}));

}  // namespace
}  // namespace j4::relay
