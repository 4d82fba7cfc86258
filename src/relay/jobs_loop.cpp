/*
 * Runs the daemon's claim-and-run cycle. The loop waits for the first heartbeat, claims from the
 * relay, runs each ClaimedJob through call_ollama, which dispatches on the request's alternative,
 * and posts the outcome. Every path records into the shared status through `context.status.update`
 * and emits a daemon event. Failures of any stage go through fail_job, which posts a failed
 * outcome before counting it. The back-off and the pacing are kept as locals of run_jobs_loop and
 * reset after each accepted claim.
 */
#include "relay/jobs_loop.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "core/log/log.hpp"
#include "core/util/always_false.hpp"
#include "relay/ollama_client.hpp"
#include "relay/partial_poster.hpp"
#include "relay/relay_client.hpp"

namespace j4::relay {
namespace {

// Yields 0 when the monotonic clock has not moved past `start`, so elapsed times never wrap
// around.
std::uint64_t elapsed_since(const DaemonContext& context, std::uint64_t start) {
  const std::uint64_t now = monotonic_now_ms(context);
  return now > start ? now - start : 0;
}

// The Ollama call of a job: its outcome, its failure, or nothing when the kind
// is one the bridge does not serve.
using OllamaRun = std::optional<std::expected<JobOutcome, OllamaError>>;

// Lifts a typed Ollama result into the JobOutcome variant and passes an error through unchanged.
template <typename T>
std::expected<JobOutcome, OllamaError> as_outcome(std::expected<T, OllamaError> result) {
  if (!result) return std::unexpected(result.error());
  return JobOutcome(std::move(*result));
}

OllamaRun call_ollama(DaemonContext& context, const ClaimedJob& job) {
  const OllamaClient client = ollama_client_for_job(context);
  return std::visit(
      [&](const auto& request) -> OllamaRun {
        using R = std::decay_t<decltype(request)>;
        // The static_assert in the last branch makes a new request alternative fail to compile
        // until it is handled here.
        if constexpr (std::is_same_v<R, CompleteRequest>) {
          if (!request.stream) return as_outcome(ollama_chat(client, request, context.stop));
          // The poster lives for the duration of the streamed chat and receives each piece the
          // chat reports, along with its output.
          PartialPoster poster(context, job.job_id);
          return as_outcome(ollama_chat_streamed(
              client, request, context.stop, [&](std::string_view piece, std::string_view output) {
                poster.on_delta(piece, output);
              }));
        } else if constexpr (std::is_same_v<R, EmbedRequest>) {
          return as_outcome(ollama_embeddings(client, request, context.stop));
        } else if constexpr (std::is_same_v<R, OtherRequest>) {
          // An unserved kind yields no call at all; run_job turns this into a bridge_error
          // failure.
          return std::nullopt;
        } else {
          static_assert(core::kAlwaysFalse<R>, "unhandled alternative");
        }
      },
      job.request);
}

void finish_job(DaemonContext& context, const JobRun& run) {
  const std::uint64_t elapsed = elapsed_since(context, run.started_ms);
  context.status.update([&](RelayStatus& record, UnauthorizedCount&) {
    ++record.jobs_done;
    record.current_job.reset();
    // The empty error field marks this last job as a success.
    record.last_job = LastJob{run.job_id, run.kind, run.model, elapsed, std::nullopt};
  });
  emit_daemon_event(context, daemon_event::JobDone{run.job_id, run.kind, run.model, elapsed});
}

void handle_claim_failure(DaemonContext& context, const RelayCallError& error,
                          std::uint64_t& backoff_ms, bool& stopped) {
  const RelayErrorCode code = error.code();
  // A 401 always waits 30 s; any other failure waits the current back-off.
  const std::uint64_t wait =
      code == RelayErrorCode::Unauthorized ? kUnauthorizedClaimWaitMs : backoff_ms;
  const std::int64_t wall = context.clock->wall_ms();
  context.status.update([&](RelayStatus& record, UnauthorizedCount&) {
    if (code == RelayErrorCode::Unauthorized) {
      record.connected = false;
      record.unauthorized = true;
    }
    record.last_error = code;
    record.last_failure_ms = wall;
  });
  emit_daemon_event(context, daemon_event::ClaimFailed{code, error.reported_status(), wait});
  // The wait ends early when the stop is set, and `stopped` tells the loop to return.
  stopped = context.clock->wait_or_stop(context.stop, core::Millis(wait));
  // The next back-off doubles this wait up to 30 s: 1000, 2000, 4000, 8000, 16000, then 30000 in
  // place of 32000. After a 401 the wait of 30000 leaves the back-off at 30000 as well.
  backoff_ms = std::min(wait * 2, kMaxClaimBackoffMs);
}

void record_claim_accepted(DaemonContext& context) {
  context.status.update([](RelayStatus& record, UnauthorizedCount& unauthorized) {
    // An accepted claim clears the unauthorized count and streak that earlier 401s built up.
    unauthorized = {};
    record.unauthorized_streak = 0;
    record.connected = true;
    record.unauthorized = false;
  });
}

// Waits until kClaimPaceMs after `claim_start`; returns whether a stop came.
bool pace_claims(DaemonContext& context, std::uint64_t claim_start) {
  const std::uint64_t since = elapsed_since(context, claim_start);
  if (since >= kClaimPaceMs) return false;
  // For example, a claim that took 300 ms leaves a wait of 700 ms, while one that took 1200 ms
  // returns at once, above.
  return context.clock->wait_or_stop(context.stop, core::Millis(kClaimPaceMs - since));
}

}  // namespace

void fail_job(DaemonContext& context, const JobRun& run, RelayErrorCode code,
              std::optional<std::uint16_t> status) {
  // The failed outcome is posted first; if that post fails, it is only reported as an event, and
  // the job is still counted as failed.
  const auto posted =
      post_job_result(context.relay, context.pairing_token, run.job_id, FailedOutcome{code});
  if (!posted) {
    emit_daemon_event(context, daemon_event::ResultPostFailed{run.job_id, posted.error().code(),
                                                              posted.error().reported_status()});
  }
  const std::uint64_t elapsed = elapsed_since(context, run.started_ms);
  const std::int64_t wall = context.clock->wall_ms();
  context.status.update([&](RelayStatus& record, UnauthorizedCount&) {
    ++record.jobs_failed;
    record.current_job.reset();
    record.last_job = LastJob{run.job_id, run.kind, run.model, elapsed, code};
    record.last_error = code;
    record.last_failure_ms = wall;
  });
  emit_daemon_event(
      context, daemon_event::JobFailed{run.job_id, run.kind, run.model, elapsed, code, status});
}

bool run_job(DaemonContext& context, const ClaimedJob& job) {
  const JobRun run{job.job_id, job.kind, job_model_id(job.request), monotonic_now_ms(context)};
  // A stop already set fails the job as bridge_error without touching Ollama, but it still posts
  // and counts the failure.
  if (context.stop.is_set()) {
    fail_job(context, run, RelayErrorCode::BridgeError, std::nullopt);
    return false;
  }
  const std::int64_t wall = context.clock->wall_ms();
  context.status.update([&](RelayStatus& record, UnauthorizedCount&) {
    // The current job is published with its wall-clock start before the possibly long Ollama call.
    record.current_job = CurrentJob{run.job_id, run.kind, run.model, wall};
  });
  emit_daemon_event(context, daemon_event::JobStarted{run.job_id, run.kind, run.model});

  const OllamaRun outcome = call_ollama(context, job);
  if (!outcome) {
    fail_job(context, run, RelayErrorCode::BridgeError, std::nullopt);
    return false;
  }
  if (!*outcome) {
    // Ollama's own error code and HTTP status are passed through to the failed result and the
    // event.
    fail_job(context, run, outcome->error().code, outcome->error().status);
    return false;
  }
  const auto posted = post_job_result(context.relay, context.pairing_token, run.job_id, **outcome);
  if (!posted) {
    log::debug(kDaemonLogTarget, "result for {} not accepted: {}", log::escaped(run.job_id),
               posted.error().display());
    // A refused result is failed as ResultRejected with the relay's reported status; fail_job then
    // posts a failed outcome for the same job.
    fail_job(context, run, RelayErrorCode::ResultRejected, posted.error().reported_status());
    return false;
  }
  finish_job(context, run);
  return true;
}

void run_jobs_loop(DaemonContext& context) {
  // Returns without claiming if the stop comes before the first heartbeat attempt, polling every
  // 50 ms.
  if (!context.status.first_heartbeat.wait_unless_stopped(context.stop, kFirstHeartbeatPoll)) {
    return;
  }
  std::uint64_t backoff_ms = kFirstClaimBackoffMs;
  while (!context.stop.is_set()) {
    const std::uint64_t claim_start = monotonic_now_ms(context);
    auto claim = claim_job(context.relay, context.pairing_token, context.stop);
    if (claim && std::holds_alternative<MalformedJob>(*claim)) {
      if (log::enabled(log::Level::Warn, kRelayLogTarget)) {
        log::log(log::Level::Warn, kRelayLogTarget, R"({"msg":"claim_malformed"})");
      }
      // A malformed job is turned into a bad-body error on the claim path, so it takes the same
      // back-off as any failed claim.
      claim = std::unexpected(RelayCallError::bad_body(kClaimPath));
    }
    if (!claim) {
      // A claim cut short by the stop is no failure of the relay.
      if (context.stop.is_set()) return;
      bool stopped = false;
      handle_claim_failure(context, claim.error(), backoff_ms, stopped);
      if (stopped) return;
      continue;
    }
    record_claim_accepted(context);
    // Any accepted claim, with or without a job, restarts the back-off at 1 s.
    backoff_ms = kFirstClaimBackoffMs;
    bool delivered = false;
    if (const auto* job = std::get_if<ClaimedJob>(&*claim)) delivered = run_job(context, *job);
    // Only a delivered job skips the pacing; an empty claim or a failed job waits until 1 s after
    // the claim's start.
    if (!delivered && pace_claims(context, claim_start)) return;
  }
}

}  // namespace j4::relay
