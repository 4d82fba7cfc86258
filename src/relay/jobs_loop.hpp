#pragma once
// The jobs loop, body of the daemon thread "j4-relay-jobs": claims work from
// the relay service (a long poll), runs each job against the local Ollama,
// streams partial output of streamed chats, posts the final result and keeps
// the status and events in step. One job at a time.
//
// Pacing: a failed claim waits its back-off (1 s doubling to 30 s; 30 s after
// a 401). A claim that comes back with no job, or with a job that failed
// without an Ollama call, less than 1 s after it started waits, stop-aware,
// until 1 s after that start, so that a relay answering at once is not
// claimed from at full speed; a claim the relay held open is followed at once.
//
// The stop signal cuts short the waits, a streamed chat and the embeddings;
// a claim and a result post always run to completion (at most their time-outs),
// so that a job the relay handed out is not dropped and a result is not lost.

#include <cstdint>
#include <optional>
#include <string>

#include "relay/daemon_context.hpp"
#include "relay/relay_protocol.hpp"

namespace j4::relay {

inline constexpr std::uint64_t kFirstClaimBackoffMs = 1000;
inline constexpr std::uint64_t kMaxClaimBackoffMs = 30000;
inline constexpr std::uint64_t kUnauthorizedClaimWaitMs = 30000;
// The shortest time from one claim's start to the next claim after an answer
// that needed no Ollama call.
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

// Runs one claimed job to its posted result. Returns whether Ollama was called.
bool run_job(DaemonContext& context, const ClaimedJob& job);

// Posts the failed result of `run` (reporting a failed post as
// "result_post_failed"), counts it in the status and emits "job_failed" with
// `code` and `status`.
void fail_job(DaemonContext& context, const JobRun& run, RelayErrorCode code,
              std::optional<std::uint16_t> status);

}  // namespace j4::relay
