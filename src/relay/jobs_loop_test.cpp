/*
 * Runs run_jobs_loop against a scripted HTTP transport and a manual clock, then checks what it
 * did: the waits the clock recorded, the observer's events, the bodies posted to the partial and
 * result paths, log lines and the relay status. The fixture's run builds a fresh DaemonContext and
 * marks a heartbeat as attempted, which opens the gate the first claim waits for. It then routes
 * each request by URL suffix to the claim script or to replaceable partial, result and Ollama
 * handlers. Handing out the script's last claim reply requests the stop, so each run ends once
 * that claim is handled.
 */
#include "relay/jobs_loop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <thread>

#include "relay/daemon_test_support.hpp"
#include "relay/ollama_client.hpp"
#include "relay/relay_protocol.hpp"
#include "testing/recording_logger.hpp"

namespace j4::relay {
namespace {

using namespace daemon_event;
using core::json::Json;
using testing::ScriptedReply;

// Builds a claim reply for one "complete" job with prompt "hi". The id and model are spliced into
// the JSON unescaped, so they must hold no quote or backslash. For example, ("j1", true) gives
// {"job":{"jobId":"j1","kind":"complete","request":{"modelId":"llama3","prompt":"hi","stream":true}}}.
std::string complete_job(const std::string& id, bool stream, const std::string& model = "llama3") {
  return R"({"job":{"jobId":")" + id + R"(","kind":"complete","request":{"modelId":")" + model +
         R"(","prompt":"hi","stream":)" + (stream ? "true" : "false") + "}}}";
}

// Builds a streamed chat body: one not-done line per delta, then a done line counting 3 prompt and
// 4 output tokens. Every line ends in a newline, which the partial test uses to split the body
// into one chunk per line.
std::string ndjson(const std::vector<std::string>& deltas) {
  std::string body;
  for (const auto& d : deltas)
    body += R"({"message":{"content":")" + d +
            R"("},"done":false})"
            "\n";
  body +=
      R"({"message":{"content":""},"done":true,"done_reason":"stop","prompt_eval_count":3,"eval_count":4})"
      "\n";
  return body;
}

// A transport over the scripted one that moves the manual clock before each
// piece of a streamed body, as a model that produces text steadily does.
class SteadyStreamTransport final : public HttpTransport {
 public:
  SteadyStreamTransport(std::shared_ptr<testing::ScriptedTransport> inner,
                        std::shared_ptr<core::ManualClock> clock, std::uint64_t step_ms)
      : inner_(std::move(inner)), clock_(std::move(clock)), step_ms_(step_ms) {}
  // Plain requests pass straight through, so only streamed bodies move the clock.
  std::expected<HttpResponse, ClassifiedError> send(const HttpRequest& request) const override {
    return inner_->send(request);
  }
  std::expected<StreamResponse, ClassifiedError> stream(const HttpRequest& request,
                                                        const StreamReader& reader) const override {
    // The wrapped reader captures `reader` and `this` by reference, so it is valid only while this
    // call runs.
    StreamReader timed = reader;
    timed.on_chunk = [&](std::string_view chunk) {
      // The clock moves before the chunk reaches the loop, so with a 300 ms step the n-th chunk
      // arrives at n × 300 ms.
      clock_->advance_ms(step_ms_);
      return reader.on_chunk(chunk);
    };
    return inner_->stream(request, timed);
  }

 private:
  std::shared_ptr<testing::ScriptedTransport> inner_;
  std::shared_ptr<core::ManualClock> clock_;
  std::uint64_t step_ms_;
};

// Claims take the next reply of a script; the claim that takes the last one
// asks the loop to stop. Ollama and the result endpoints answer through
// handlers the test may replace.
class JobsLoopTest : public ::testing::Test {
 protected:
  using Handler = std::function<ScriptedReply(const HttpRequest&)>;

  // Replaces the whole script; each claim request during run takes the front entry.
  void claims(std::vector<ScriptedReply> replies) {
    claims_ = std::deque<ScriptedReply>(replies.begin(), replies.end());
  }

  // A null transport means the harness's scripted one. The partial tests pass a wrapper around it,
  // while the handler installed below stays on the scripted transport underneath.
  void run(std::shared_ptr<const HttpTransport> transport = nullptr) {
    DaemonServices services{transport ? transport : harness_.transport, harness_.clock,
                            std::make_shared<FixedHostProbe>(harness_.facts)};
    context_ =
        std::make_shared<DaemonContext>(DaemonHarness::settings(), services, harness_.observer);
    // Without this the loop waits at its gate and never claims (see the gate test).
    notify_heartbeat_attempted(context_->status);
    // Lets a test seed the status before the loop starts.
    if (prepare_) prepare_(*context_);
    harness_.transport->set_handler([this](const HttpRequest& request) -> ScriptedReply {
      if (request.url.ends_with(kClaimPath)) {
        // A claim past the script is a test failure. It also stops the loop and answers "no job",
        // so the run still ends.
        if (claims_.empty()) {
          ADD_FAILURE() << "claim after the script";
          context_->stop.request_stop();
          return ScriptedReply::ok(R"({"job":null})");
        }
        ScriptedReply reply = std::move(claims_.front());
        claims_.pop_front();
        // Requesting the stop while the last reply is handed out makes this claim the final one; a
        // job carried by it is handed back without an Ollama call.
        if (claims_.empty()) context_->stop.request_stop();
        // Simulates a claim the relay held open. Pacing counts from the claim's start, so 400 ms
        // here leaves a 600 ms wait.
        if (claim_takes_ms_) harness_.clock->advance_ms(claim_takes_ms_);
        return reply;
      }
      if (request.url.ends_with(kPartialPath)) {
        // Records the monotonic time of each partial post, for the throttle test.
        partial_times_.push_back(harness_.clock->monotonic_ms());
        return partial_(request);
      }
      if (request.url.ends_with(kResultPath)) return result_(request);
      // Every other URL is an Ollama endpoint: chat or embeddings.
      return ollama_(request);
    });
    run_jobs_loop(*context_);
  }

  RelayStatus status() { return snapshot_relay_status(context_->status); }
  // The clock's recorded waits, one per pause the loop took.
  std::vector<std::int64_t> waits() const { return harness_.clock->waits(); }
  std::vector<Json> results() const { return harness_.bodies_to(kResultPath); }

  DaemonHarness harness_;
  std::shared_ptr<DaemonContext> context_;
  std::deque<ScriptedReply> claims_;
  // Zero: a claim answers without moving the clock.
  std::uint64_t claim_takes_ms_ = 0;
  std::vector<std::int64_t> partial_times_;
  std::function<void(DaemonContext&)> prepare_;
  // A non-streamed chat reply that finishes at once with "hello" and no token counts.
  Handler ollama_ = [](const HttpRequest&) {
    return ScriptedReply::ok(R"({"message":{"content":"hello"},"done":true})");
  };
  Handler partial_ = [](const HttpRequest&) { return ScriptedReply::ok("{}"); };
  Handler result_ = [](const HttpRequest&) { return ScriptedReply::ok("{}"); };
};

ScriptedReply no_job() { return ScriptedReply::ok(R"({"job":null})"); }
// A failure by status alone; the body "{}" is never read as a job.
ScriptedReply failed(std::uint16_t status) { return ScriptedReply::ok("{}", status); }

TEST_F(JobsLoopTest, FailedClaimsBackOffDoublingToThirtySecondsAndAnAcceptedClaimResetsIt) {
  // Seven failures double the wait 1000, 2000, … 16000, then reach 30000 and stay there. The
  // accepted no-job is paced 1000 and resets the backoff, so the next failure waits 1000 again.
  // The final no-job carries the stop and adds no wait.
  claims({failed(500), failed(500), failed(500), failed(500), failed(500), failed(500), failed(500),
          no_job(), failed(500), no_job()});
  run();
  // The no-job answers came at once: the loop paces them to 1 s after their start.
  EXPECT_EQ(waits(),
            (std::vector<std::int64_t>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 1000, 1000}));
  const auto failures = harness_.observer->all<ClaimFailed>();
  ASSERT_EQ(failures.size(), 8u);
  // The third field is the wait announced with the failure, matching the entry in waits().
  EXPECT_EQ(failures[0], (ClaimFailed{RelayErrorCode::RelayError, 500, 1000}));
  EXPECT_EQ(failures[6], (ClaimFailed{RelayErrorCode::RelayError, 500, 30000}));
  EXPECT_EQ(failures[7], (ClaimFailed{RelayErrorCode::RelayError, 500, 1000}));
}

TEST_F(JobsLoopTest, AnUnauthorizedClaimWaitsThirtySecondsAndSoDoesTheNextFailure) {
  claims({failed(401), failed(500), ScriptedReply::fail(TransportClass::Timeout), no_job()});
  run();
  // After the 401 every later failure also waits 30000, including the 500 and the time-out. The
  // last, accepted claim carries the stop and adds no wait.
  EXPECT_EQ(waits(), (std::vector<std::int64_t>{30000, 30000, 30000}));
  const auto failures = harness_.observer->all<ClaimFailed>();
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_EQ(failures[0], (ClaimFailed{RelayErrorCode::Unauthorized, 401, 30000}));
  // A transport time-out reports the relay as unreachable, with no HTTP status.
  EXPECT_EQ(failures[2], (ClaimFailed{RelayErrorCode::RelayUnreachable, std::nullopt, 30000}));
  const auto snapshots = harness_.observer->snapshots();
  EXPECT_TRUE(snapshots[0].unauthorized);
  EXPECT_FALSE(snapshots[0].connected);
  EXPECT_EQ(snapshots[0].unauthorized_streak, 0u);  // only heartbeats count the streak
  EXPECT_TRUE(status().connected);                  // the last, accepted claim
  EXPECT_FALSE(status().unauthorized);
}

TEST_F(JobsLoopTest, AnAcceptedClaimClearsTheUnauthorizedStreak) {
  prepare_ = [](DaemonContext& context) {
    // Seeds both the public record and the context's unauthorized counter; the accepted claim must
    // reset both.
    context.status.update([](RelayStatus& record, UnauthorizedCount& unauthorized) {
      record.unauthorized_streak = 2;
      record.unauthorized = true;
      unauthorized = {2, 60000};
    });
  };
  claims({no_job()});
  run();
  EXPECT_EQ(status().unauthorized_streak, 0u);
  EXPECT_FALSE(status().unauthorized);
  EXPECT_TRUE(status().connected);
  EXPECT_EQ(context_->status.unauthorized.count, 0u);
  EXPECT_FALSE(context_->status.unauthorized.last_counted_ms);
}

TEST_F(JobsLoopTest, AClaimTheRelayHeldOpenIsFollowedAtOnceAndAQuickOneIsPaced) {
  claim_takes_ms_ = 400;
  claims({no_job(), no_job()});
  run();
  // 1000 − 400 = 600 ms: a quick claim is padded to 1 s from its start.
  EXPECT_EQ(waits(), (std::vector<std::int64_t>{600}));  // the second claim ends the loop

  JobsLoopTest::claims_.clear();
  // A fresh harness so the clock and its recorded waits start from zero again.
  harness_ = DaemonHarness{};
  claim_takes_ms_ = 1500;
  claims({no_job(), no_job(), no_job()});
  run();
  // Each 1500 ms claim already exceeds the 1 s pace, so no wait is ever added.
  EXPECT_EQ(waits(), std::vector<std::int64_t>{});
}

TEST_F(JobsLoopTest, AJobThatFailsIsPacedLikeAnEmptyClaimAndADeliveredOneIsNot) {
  const auto stream_of = [](std::vector<std::string> lines) {
    return [lines](const HttpRequest&) { return ScriptedReply::pieces(lines); };
  };
  const Handler accepted = [](const HttpRequest&) { return ScriptedReply::ok("{}"); };
  // One scenario: a job claim, then two no-job claims, the last of which stops the loop.
  struct Case {
    const char* name;
    bool stream;
    Handler ollama;
    Handler result = nullptr;             // accepted when null
    std::optional<RelayErrorCode> error;  // none: delivered
    // Whether the job's own claim is followed by a 1000 ms wait.
    bool paced = true;
  };
  const Case cases[] = {
      {"Ollama unreachable", false,
       [](const HttpRequest&) { return ScriptedReply::fail(TransportClass::Unreachable); }, nullptr,
       RelayErrorCode::OllamaUnreachable},
      {"model not installed", false,
       [](const HttpRequest&) { return ScriptedReply::ok(R"({"error":"no model"})", 404); },
       nullptr, RelayErrorCode::ModelNotFound},
      {"Ollama error status", false,
       [](const HttpRequest&) { return ScriptedReply::ok("{}", 500); }, nullptr,
       RelayErrorCode::OllamaError},
      {"time-out before any token", true,
       [](const HttpRequest&) { return ScriptedReply::fail(TransportClass::Timeout); }, nullptr,
       RelayErrorCode::OllamaTimeout},
      {"error line after a token", true,
       stream_of({R"({"message":{"content":"a"}})"
                  "\n",
                  R"({"error":"out of memory"})"
                  "\n"}),
       nullptr, RelayErrorCode::OllamaError},
      {"result refused", false, nullptr, [](const HttpRequest&) { return failed(409); },
       RelayErrorCode::ResultRejected},
      {"delivered", false, nullptr, nullptr, std::nullopt, false},
      {"failed after a second of work", false,
       [this](const HttpRequest&) {
         // A full pace interval passes inside the job, so the failure needs no further wait; this
         // is why the case is unpaced.
         harness_.clock->advance_ms(kClaimPaceMs);
         return ScriptedReply::fail(TransportClass::Timeout);
       },
       nullptr, RelayErrorCode::OllamaTimeout, false},
  };
  // Saved before the loop because ollama_ is reassigned in each case.
  const Handler default_ollama = ollama_;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with an empty observer, transport log and clock.
    harness_ = DaemonHarness{};
    ollama_ = c.ollama ? c.ollama : default_ollama;
    result_ = c.result ? c.result : accepted;
    claims({ScriptedReply::ok(complete_job("j1", c.stream)), no_job(), no_job()});
    run();
    const auto failures = harness_.observer->all<JobFailed>();
    if (c.error) {
      ASSERT_EQ(failures.size(), 1u);
      EXPECT_EQ(failures[0].error, *c.error);
    } else {
      EXPECT_TRUE(failures.empty());
    }
    // The second claim's answer (no job, at once) is paced in every case.
    const std::vector<std::int64_t> expected(c.paced ? 2 : 1, 1000);
    EXPECT_EQ(waits(), expected);
  }
}

TEST_F(JobsLoopTest, ARelayHandingOutAJobOnEveryClaimWhileOllamaIsDownIsClaimedOnceASecond) {
  std::vector<ScriptedReply> jobs;
  // Six job claims; the sixth carries the stop.
  for (int i = 0; i < 6; ++i) jobs.push_back(ScriptedReply::ok(complete_job("j", false)));
  claims(std::move(jobs));
  ollama_ = [](const HttpRequest&) { return ScriptedReply::fail(TransportClass::Unreachable); };
  run();
  // The sixth job comes with the stop and is handed back without an Ollama call.
  EXPECT_EQ(harness_.calls_to(kOllamaChatPath).size(), 5u);
  EXPECT_EQ(waits(), std::vector<std::int64_t>(5, 1000));
  // Only waits move the clock, so 5000 ms is exactly five 1 s paces, one after each job that
  // failed against Ollama.
  EXPECT_EQ(harness_.clock->monotonic_ms(), 5000);
}

TEST_F(JobsLoopTest, AMalformedClaimIsLoggedAndCountsAsAFailedClaim) {
  testing::RecordingLogger logger(log::Level::Warn);
  // A job without an id under an unknown kind, then a non-object body: both are malformed claims.
  claims({ScriptedReply::ok(R"({"job":{"kind":"embed"}})"), ScriptedReply::ok("[]"), no_job()});
  run();
  // Two malformed replies leave a single warning line.
  EXPECT_EQ(logger.messages(log::Level::Warn, kRelayLogTarget),
            std::vector<std::string>{R"({"msg":"claim_malformed"})"});
  // No HTTP status, and the waits grow 1000 then 2000 as for any failed claim.
  EXPECT_EQ(harness_.observer->all<ClaimFailed>(),
            (std::vector<ClaimFailed>{{RelayErrorCode::RelayError, std::nullopt, 1000},
                                      {RelayErrorCode::RelayError, std::nullopt, 2000}}));
}

TEST_F(JobsLoopTest, EveryJobKindIsDispatched) {
  // The embed job's id carries spaces, and the last job's kind differs from "complete" only in
  // case.
  claims(
      {ScriptedReply::ok(complete_job("plain", false)),
       ScriptedReply::ok(
           R"({"job":{"jobId":" emb ","kind":"embed","request":{"modelId":"nomic","input":["a","b c"]}}})"),
       ScriptedReply::ok(
           R"({"job":{"jobId":"odd","kind":"Complete","request":{"modelId":"m","prompt":"p"}}})"),
       no_job()});
  ollama_ = [](const HttpRequest& request) {
    if (request.url.ends_with(kOllamaEmbeddingsPath)) {
      return ScriptedReply::ok(R"({"embedding":[1,2.5]})");
    }
    return ScriptedReply::ok(R"({"message":{"content":"hello"},"done":true,"eval_count":2})");
  };
  run();

  // Only "plain" reaches chat; "Complete" is not dispatched to Ollama.
  const auto chats = harness_.bodies_to(kOllamaChatPath);
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(chats[0]["stream"], false);
  // One embeddings call per input string: two inputs give two calls and two vectors.
  EXPECT_EQ(harness_.bodies_to(kOllamaEmbeddingsPath).size(), 2u);
  const auto posted = results();
  ASSERT_EQ(posted.size(), 3u);
  // tokensIn is 0 because the reply has no prompt_eval_count; tokensOut 2 comes from eval_count.
  EXPECT_EQ(
      posted[0],
      Json::parse(
          R"({"pairingToken":"tok","jobId":"plain","ok":true,"output":"hello","tokensIn":0,"tokensOut":2})"));
  // The posted id is "emb", trimmed from " emb ".
  EXPECT_EQ(
      posted[1],
      Json::parse(
          R"({"pairingToken":"tok","jobId":"emb","ok":true,"embeddings":[[1.0,2.5],[1.0,2.5]],"tokensIn":0,"tokensOut":0})"));
  EXPECT_EQ(
      posted[2],
      Json::parse(R"({"pairingToken":"tok","jobId":"odd","ok":false,"error":"bridge_error"})"));

  EXPECT_EQ(harness_.observer->names(),
            (std::vector<std::string>{"job_started", "job_done", "job_started", "job_done",
                                      "job_started", "job_failed"}));
  EXPECT_EQ(harness_.observer->all<JobFailed>(),
            (std::vector<JobFailed>{
                {"odd", "Complete", "m", 0, RelayErrorCode::BridgeError, std::nullopt}}));
  const RelayStatus s = status();
  EXPECT_EQ(s.jobs_done, 2u);
  EXPECT_EQ(s.jobs_failed, 1u);
  EXPECT_FALSE(s.current_job);
  // The failed job sets last_error and no later event clears it.
  EXPECT_EQ(s.last_error, RelayErrorCode::BridgeError);
  // Only the claim of the job that failed was paced.
  EXPECT_EQ(waits(), std::vector<std::int64_t>{1000});
}

TEST_F(JobsLoopTest, TheCurrentJobIsShownWhileItRunsAndItsDurationIsMonotonic) {
  claims({ScriptedReply::ok(complete_job("j1", false)), no_job()});
  std::optional<RelayStatus> during;
  // Snapshots the status mid-job, then advances the monotonic clock 250 ms while setting the wall
  // clock back an hour.
  ollama_ = [&](const HttpRequest&) {
    during = snapshot_relay_status(context_->status);
    harness_.clock->advance_ms(250);
    harness_.clock->set_wall_ms(harness_.clock->wall_ms() - 3'600'000);  // the clock set back
    return ScriptedReply::ok(R"({"message":{"content":"hi"},"done":true})");
  };
  // Nothing moves the clock before the call, so this is the wall time the job started at.
  const std::int64_t started_wall = harness_.clock->wall_ms();
  run();
  ASSERT_TRUE(during && during->current_job);
  EXPECT_EQ(*during->current_job, (CurrentJob{"j1", "complete", "llama3", started_wall}));
  // The duration is 250, taken from the monotonic clock despite the wall clock jumping back. The
  // last field is empty: no error.
  EXPECT_EQ(status().last_job, (LastJob{"j1", "complete", "llama3", 250, std::nullopt}));
  EXPECT_EQ(harness_.observer->all<JobDone>(),
            (std::vector<JobDone>{{"j1", "complete", "llama3", 250}}));
}

TEST_F(JobsLoopTest, PartialsGoOutAtMostEvery750MsWithTheWholeOutputAndNotPastTheLimit) {
  const std::vector<std::string> pieces(10, "abc");
  std::vector<std::string> chunks;
  const std::string body = ndjson(pieces);
  // Splits the body at each newline: ten delta chunks plus the done line.
  for (std::size_t at = 0; at < body.size();) {  // one line per piece
    const auto nl = body.find('\n', at);
    chunks.push_back(body.substr(at, nl + 1 - at));
    at = nl + 1;
  }
  // The first claim is answered by this pushed reply, so the script holds only the stopping
  // no-job.
  harness_.transport->push(ScriptedReply::ok(complete_job("s1", true)));
  claims({no_job()});
  ollama_ = [&](const HttpRequest&) { return ScriptedReply::pieces(chunks); };
  // Each chunk moves the clock 300 ms.
  run(std::make_shared<SteadyStreamTransport>(harness_.transport, harness_.clock, 300));

  const auto partials = harness_.bodies_to(kPartialPath);
  // Pieces at 300, 600, ... 3000 ms: posted at 300 (the first at once), 1200, 2100, 3000.
  EXPECT_EQ(partial_times_, (std::vector<std::int64_t>{300, 1200, 2100, 3000}));
  ASSERT_EQ(partials.size(), 4u);
  for (std::size_t i = 0; i < partials.size(); ++i) {
    EXPECT_EQ(partials[i]["seq"], i + 1);
    EXPECT_EQ(partials[i]["jobId"], "s1");
    // Each partial carries all output so far. The post at 1200 holds four pieces: 3 × (1 + 3 × 1)
    // = 12 characters.
    EXPECT_EQ(partials[i]["partialOutput"].get<std::string>().size(), 3 * (1 + 3 * i));
  }
  ASSERT_EQ(results().size(), 1u);
  EXPECT_EQ(results()[0]["output"], "abcabcabcabcabcabcabcabcabcabc");
}

TEST_F(JobsLoopTest, NoPartialPastTheLengthLimitButTheResultCarriesAll) {
  // 200,000 units, then 62,144 more (at the limit), then one more: no partial after it.
  const std::string big(200000, 'a');
  // 62,144 'b' brings the text to exactly 262,144.
  const std::string rest(262144 - 200000, 'b');
  harness_.transport->push(ScriptedReply::ok(complete_job("s1", true)));
  claims({no_job()});
  ollama_ = [&](const HttpRequest&) {
    std::string first = ndjson({big});
    // Keeps only the delta line, dropping ndjson's done line; the third piece keeps its own.
    first.erase(first.find('\n') + 1);
    std::string second = ndjson({rest});
    second.erase(second.find('\n') + 1);
    std::string third = ndjson({"\u00e9"});
    return ScriptedReply::pieces({first, second, third});
  };
  // With a 1000 ms step every piece clears the 750 ms throttle, so only the length limit can hold
  // back a partial.
  run(std::make_shared<SteadyStreamTransport>(harness_.transport, harness_.clock, 1000));
  const auto partials = harness_.bodies_to(kPartialPath);
  ASSERT_EQ(partials.size(), 2u);
  // The second partial sits exactly at the limit. The third would exceed it and is not sent, yet
  // the result below still carries "é".
  EXPECT_EQ(partials[1]["partialOutput"].get<std::string>().size(), 262144u);
  ASSERT_EQ(results().size(), 1u);
  EXPECT_EQ(results()[0]["output"], big + rest + "\u00e9");
}

TEST_F(JobsLoopTest, APartialThatCannotBeDeliveredStopsThePartialsOfTheJobOnly) {
  // Returns how many partial posts the job made, given the relay's answer to every partial.
  const auto run_with = [&](ScriptedReply partial_reply) {
    harness_ = DaemonHarness{};
    // partial_times_ is a fixture field, so it is cleared between the two runs.
    partial_times_.clear();
    harness_.transport->push(ScriptedReply::ok(complete_job("s1", true)));
    claims({no_job()});
    partial_ = [partial_reply](const HttpRequest&) { return partial_reply; };
    ollama_ = [](const HttpRequest&) {
      std::vector<std::string> lines;
      for (const auto& d : {"a", "b", "c"}) {
        lines.push_back(std::string(R"({"message":{"content":")") + d +
                        R"("}})"
                        "\n");
      }
      lines.push_back(R"({"done":true})"
                      "\n");
      return ScriptedReply::pieces(lines);
    };
    // An 800 ms step exceeds the 750 ms throttle, so each of the three deltas would post a
    // partial.
    run(std::make_shared<SteadyStreamTransport>(harness_.transport, harness_.clock, 800));
    return partial_times_.size();
  };
  // A transport failure on the first partial ends partials for this job, but the job goes on to
  // deliver "abc".
  EXPECT_EQ(run_with(ScriptedReply::fail(TransportClass::Unreachable)), 1u);
  EXPECT_EQ(results()[0]["output"], "abc");
  EXPECT_EQ(run_with(failed(500)), 3u);  // a status is no reason to stop
}

TEST_F(JobsLoopTest, AStopDuringAStreamFailsTheJobAtTheNextReadAndEndsTheLoop) {
  harness_.transport->push(ScriptedReply::ok(complete_job("s1", true)));
  claims({no_job()});  // never reached
  // The first partial (sent at once) requests the stop, which the stream notices at its next read.
  partial_ = [&](const HttpRequest&) {
    context_->stop.request_stop();
    return ScriptedReply::ok("{}");
  };
  ollama_ = [](const HttpRequest&) {
    return ScriptedReply::pieces({R"({"message":{"content":"a"}})"
                                  "\n",
                                  R"({"message":{"content":"b"}})"
                                  "\n",
                                  R"({"done":true})"
                                  "\n"});
  };
  // Uses the plain transport, so the clock never moves and only the first piece's partial is sent.
  run();
  ASSERT_EQ(results().size(), 1u);
  EXPECT_EQ(
      results()[0],
      Json::parse(R"({"pairingToken":"tok","jobId":"s1","ok":false,"error":"bridge_error"})"));
  EXPECT_EQ(harness_.observer->all<JobFailed>().at(0).error, RelayErrorCode::BridgeError);
  EXPECT_EQ(harness_.calls_to(kClaimPath).size(), 1u);
  // The second chunk was delivered and then failed the job, so the done line was never read.
  EXPECT_EQ(harness_.calls_to(kOllamaChatPath).at(0).chunks_delivered, 2u);
}

TEST_F(JobsLoopTest, TheClaimAndTheStreamedChatTakeTheStopAsTheirCancelFlagAndPostsDoNot) {
  harness_.transport->push(ScriptedReply::ok(complete_job("s1", true)));
  claims({no_job()});
  ollama_ = [](const HttpRequest&) {
    return ScriptedReply::ok(R"({"message":{"content":"a"}})"
                             "\n"
                             R"({"done":true})"
                             "\n");
  };
  run();
  const auto calls = harness_.transport->calls();
  std::vector<std::string> paths;
  for (const auto& call : calls) {
    const std::string& url = call.request.url;
    // Keeps the path: everything from the first '/' after the scheme.
    paths.push_back(url.substr(url.find("/", url.find("://") + 3)));
    const bool cut_short = url.ends_with(kClaimPath) || url.ends_with(kOllamaChatPath);
    // Only the claim and the streamed chat are given the stop as their cancel flag. The partial
    // and result posts carry none, so they can complete after a stop.
    EXPECT_EQ(call.request.cancel, cut_short ? &context_->stop : nullptr) << url;
  }
  EXPECT_EQ(paths, (std::vector<std::string>{std::string(kClaimPath), "/api/chat",
                                             std::string(kPartialPath), std::string(kResultPath),
                                             std::string(kClaimPath)}));
}

TEST_F(JobsLoopTest, AClaimCutShortByTheStopEndsTheLoopWithoutAFailure) {
  // The script's last claim asks for the stop while it is in flight.
  claims({ScriptedReply::fail(TransportClass::Unreachable, "cancelled")});
  run();
  EXPECT_TRUE(harness_.observer->events().empty());
  EXPECT_EQ(status().last_error, std::nullopt);
  // The cut-short claim adds no event, no error and no backoff wait.
  EXPECT_TRUE(waits().empty());
}

TEST_F(JobsLoopTest, AResultTheRelayRefusesFailsTheJobWithItsStatus) {
  testing::RecordingLogger logger;
  claims({ScriptedReply::ok(complete_job("j1", false)), no_job()});
  int posts = 0;
  result_ = [&](const HttpRequest&) {
    // Refuses only the first post, the job's result. The second post, the rejection report, is
    // accepted.
    return ++posts == 1 ? failed(409) : ScriptedReply::ok("{}");
  };
  run();
  // The refusal is logged at debug level with the relay path and status.
  EXPECT_EQ(logger.messages(log::Level::Debug, kDaemonLogTarget),
            (std::vector<std::string>{
                R"({"msg":"job_started","jobId":"j1","kind":"complete","model":"llama3"})",
                "result for j1 not accepted: relay /public/v1/bridges/jobs/result responded 409"}));
  const auto posted = results();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(
      posted[1],
      Json::parse(R"({"pairingToken":"tok","jobId":"j1","ok":false,"error":"result_rejected"})"));
  EXPECT_EQ(harness_.observer->all<JobFailed>(),
            (std::vector<JobFailed>{
                {"j1", "complete", "llama3", 0, RelayErrorCode::ResultRejected, 409}}));
  EXPECT_EQ(status().jobs_done, 0u);
  EXPECT_EQ(status().jobs_failed, 1u);
}

TEST_F(JobsLoopTest, AJobIdWithALineFeedAndEscapeCodesForgesNoLogLine) {
  testing::RecordingLogger logger;
  // An id holding a newline, an ANSI escape and a fake log prefix.
  const std::string id = "j1\n[1970-01-01T00:00:00Z ERROR x] \x1b[31mFAKE 1 ERROR forged";
  Json job = Json::parse(complete_job("x", false));
  job["job"]["jobId"] = id;
  claims({ScriptedReply::ok(job.dump()), no_job()});
  // An init-captured counter, mutable so each call can increment it. The 409 makes the loop log
  // the id.
  result_ = [n = 0](const HttpRequest&) mutable {
    return ++n == 1 ? failed(409) : ScriptedReply::ok("{}");
  };
  run();
  const auto lines = logger.messages(log::Level::Debug, kDaemonLogTarget);
  ASSERT_FALSE(lines.empty());
  for (const auto& line : lines) {
    EXPECT_EQ(line.find_first_of("\n\x1b"), std::string::npos) << line;
  }
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "result for j1\\u000a[1970-01-01T00:00:00Z ERROR x] \\u001b[31mFAKE 1 "
                      "ERROR forged not accepted: relay /public/v1/bridges/jobs/result responded "
                      "409"),
            lines.end());
}

TEST_F(JobsLoopTest, AStopCutsANonStreamedChatAndAnEmbeddingShortAndFailsTheJob) {
  for (const bool embed : {false, true}) {
    SCOPED_TRACE(embed);
    // claims() replaces the script, which drops the no-job left over from the previous iteration.
    claims({ScriptedReply::ok(
        embed ? R"({"job":{"jobId":"e1","kind":"embed","request":{"modelId":"m","input":["a"]}}})"
              : complete_job("c1", false))});
    // Ollama never answers: only the stop, through the call's cancel flag, ends it.
    ollama_ = [this](const HttpRequest& request) {
      // Non-streamed chats and embeddings also take the stop as their cancel flag.
      EXPECT_EQ(request.cancel, &context_->stop);
      context_->stop.request_stop();
      return ScriptedReply::fail(TransportClass::Unreachable, "cancelled");
    };
    // Appended so the job's claim is not the last. Otherwise it would carry the stop and the job
    // would be handed back without an Ollama call.
    claims_.push_back(no_job());  // never taken: the stop ends the loop
    run();
    ASSERT_EQ(results().size(), 1u);
    EXPECT_EQ(results()[0]["ok"], false);
    EXPECT_EQ(results()[0]["error"], "bridge_error");
    ASSERT_EQ(harness_.observer->all<JobFailed>().size(), 1u);
    EXPECT_EQ(harness_.observer->all<JobFailed>()[0].error, RelayErrorCode::BridgeError);
    // Resets the observer, transport log and clock for the next iteration.
    harness_ = DaemonHarness();
  }
}

TEST_F(JobsLoopTest, AFailedResultPostIsReportedAndTheJobStillCountsAsFailed) {
  claims({ScriptedReply::ok(complete_job("j1", false, "missing")), no_job()});
  ollama_ = [](const HttpRequest&) { return ScriptedReply::ok(R"({"error":"no model"})", 404); };
  result_ = [](const HttpRequest&) { return ScriptedReply::fail(TransportClass::Unreachable); };
  // Nothing moves the clock, so this is the wall time of the failure.
  const std::int64_t failed_wall = harness_.clock->wall_ms();
  run();
  EXPECT_EQ(harness_.observer->names(),
            (std::vector<std::string>{"job_started", "result_post_failed", "job_failed"}));
  EXPECT_EQ(
      harness_.observer->all<ResultPostFailed>(),
      (std::vector<ResultPostFailed>{{"j1", RelayErrorCode::RelayUnreachable, std::nullopt}}));
  EXPECT_EQ(harness_.observer->all<JobFailed>(),
            (std::vector<JobFailed>{
                {"j1", "complete", "missing", 0, RelayErrorCode::ModelNotFound, 404}}));
  const RelayStatus s = status();
  EXPECT_EQ(s.jobs_failed, 1u);
  EXPECT_EQ(s.last_job, (LastJob{"j1", "complete", "missing", 0, RelayErrorCode::ModelNotFound}));
  EXPECT_EQ(s.last_failure_ms, failed_wall);
}

// Uses a real thread and real time: nothing marks a heartbeat as attempted before the loop starts.
TEST(JobsLoopGateTest, TheFirstClaimWaitsForTheFirstHeartbeatAttempt) {
  DaemonHarness harness;
  auto context = harness.make_context();
  harness.transport->set_handler([&](const HttpRequest&) {
    // Stops after the first claim, so the loop makes exactly one.
    context->stop.request_stop();
    return ScriptedReply::ok(R"({"job":null})");
  });
  std::thread jobs([&] { run_jobs_loop(*context); });
  // A few looks at the gate go by without a claim.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  // The loop is still waiting at the gate after 120 ms.
  EXPECT_TRUE(harness.transport->calls().empty());
  notify_heartbeat_attempted(context->status);
  jobs.join();
  EXPECT_EQ(harness.transport->calls().size(), 1u);

  // A stop while waiting at the gate ends the loop without a claim.
  DaemonHarness stopped;
  auto idle = stopped.make_context();
  // The stop is requested with no heartbeat ever marked, so only the stop can release the gate.
  std::thread waiting([&] { run_jobs_loop(*idle); });
  idle->stop.request_stop();
  waiting.join();
  EXPECT_TRUE(stopped.transport->calls().empty());
}

}  // namespace
}  // namespace j4::relay
