#pragma once
// What a running relay daemon knows about itself: the record both of its
// threads keep current and that the AI Relay screen shows. A snapshot is a
// copy of the whole record.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "relay/relay_config.hpp"
#include "relay/relay_error_code.hpp"
#include "relay/relay_protocol.hpp"

namespace j4::relay {

// Whether "/api/tags" answered the last heartbeat's model listing.
enum class OllamaReachable : std::uint8_t { NotYet, Yes, No };

// The job being run now.
struct CurrentJob {
  std::string job_id;
  std::string kind;  // "complete", "embed", or the kind received
  std::string model;
  std::int64_t started_at_ms = 0;  // Unix ms
  friend bool operator==(const CurrentJob&, const CurrentJob&) = default;
};

// The job that finished last.
struct LastJob {
  std::string job_id;
  std::string kind;
  std::string model;
  std::uint64_t duration_ms = 0;        // on the monotonic clock
  std::optional<RelayErrorCode> error;  // none when it succeeded
  friend bool operator==(const LastJob&, const LastJob&) = default;
};

inline constexpr std::uint64_t kFirstHeartbeatIntervalMs = 30000;

struct RelayStatus {
  std::optional<std::int64_t> last_heartbeat_ok_ms;  // Unix ms
  std::optional<std::int64_t> last_failure_ms;       // Unix ms
  std::string relay_url;
  std::string ollama_url;
  std::vector<InstalledModel> installed_models;
  std::optional<std::string> rejected_synced_url;
  std::optional<CurrentJob> current_job;
  std::optional<LastJob> last_job;
  std::uint64_t heartbeat_interval_ms = kFirstHeartbeatIntervalMs;
  std::uint64_t jobs_done = 0;
  std::uint64_t jobs_failed = 0;
  // 401 heartbeat replies, counted at most once a minute; reset by an accepted
  // heartbeat or claim.
  std::uint32_t unauthorized_streak = 0;
  bool running = true;
  bool connected = false;
  bool unauthorized = false;
  OllamaReachable ollama_reachable = OllamaReachable::NotYet;
  OllamaSource ollama_source = OllamaSource::Default;
  std::optional<RelayErrorCode> last_error;
  friend bool operator==(const RelayStatus&, const RelayStatus&) = default;
};

}  // namespace j4::relay
