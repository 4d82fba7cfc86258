#pragma once
// The jobs loop, body of the daemon thread "j4-relay-jobs": claims work from
// the relay service (a long poll), runs each job against the local Ollama,
// streams partial output of streamed chats, posts the final result and keeps
// the status and events in step. One job at a time.
//
// Pacing: a failed claim waits its back-off (1 s doubling to 30 s; 30 s after
// a 401). Only a job whose result the relay accepted is followed by the next
// claim at once. After any other answer (no job, or a job that failed: Ollama
// unreachable or refusing, a kind the bridge does not serve, a result the
// relay refused) the next claim waits, stop-aware, until 1 s after the start
// of the last one, so that neither a relay answering at once nor a model
// server failing at once makes the bridge claim and fail at full speed. A
// claim the relay held open, or a job that ran for a second, is followed at
// once all the same.
//
// The stop signal cuts short the waits, the claim in flight (as a long-poll
// client that goes away closes its connection, so that the relay hands its
// next job to a live claim) and the job's Ollama call, whichever it is (a
// chat, streamed or not, or an embedding), so that a replaced daemon leaves no
// model call running. A job cut short is failed with "bridge_error", never
// given a result of the cut call. A result post and a partial always run to
// completion (at most their time-outs), so that a job the relay handed out is
// reported and a result is not lost.

#include <cstdint>
#include <optional>
#include <string>

#include "relay/daemon_context.hpp"
#include "relay/relay_protocol.hpp"

namespace j4::relay {

inline constexpr std::uint64_t kFirstClaimBackoffMs = 1000;
inline constexpr std::uint64_t kMaxClaimBackoffMs = 30000;
inline constexpr std::uint64_t kUnauthorizedClaimWaitMs = 30000;
// The shortest time from one claim's start to the next claim, unless the claim
// brought a job that was delivered.
inline constexpr std::uint64_t kClaimPaceMs = 1000;
inline constexpr std::chrono::milliseconds kFirstHeartbeatPoll{50};
inline constexpr std::string_view kRelayLogTarget = "j4_workspace_relay::relay";

// Waits for the first heartbeat attempt, then claims and runs jobs until the
// context's stop signal is set.
void run_jobs_loop(DaemonContext& context);

// A job being run, as the status and the events name it.
struct JobRun {
  std::string job_id;
  std::string kind;
  std::string model;
  std::uint64_t started_ms = 0;  // on the monotonic clock
};

// Runs one claimed job to its posted result. Returns whether the job was
// delivered: Ollama produced its outcome and the relay accepted it.
bool run_job(DaemonContext& context, const ClaimedJob& job);

// Posts the failed result of `run` (reporting a failed post as
// "result_post_failed"), counts it in the status and emits "job_failed" with
// `code` and `status`.
void fail_job(DaemonContext& context, const JobRun& run, RelayErrorCode code,
              std::optional<std::uint16_t> status);

}  // namespace j4::relay
