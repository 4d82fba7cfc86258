#pragma once
// The mesh service's replies to a sync call, read from their JSON bodies.
//
// A reply is a JSON object whose members may each be absent; it is also taken
// as an array of the members in table order (serverTime, nextSyncInSeconds,
// policy, degraded, signals), and so is each object inside it:
//
//   {"serverTime": "2024-03-09T07:05:00Z", "nextSyncInSeconds": 30,
//    "policy": {"profile": "open", "grants": ["clipboard:send"], "policyVersion": 4,
//               "expiresAt": "2024-03-09T08:05:00Z"},
//    "degraded": {"grants": ["audio:send"]},
//    "signals": [{"signalId": "s1", "fromPeerId": "p2", "kind": "offer",
//                 "capability": "clipboard", "payload": "", "createdAt": null,
//                 "expiresAt": "2024-03-09T07:06:00Z"}]}
//
// Unknown members are ignored, whatever they hold (repeats included); a known
// member given twice, a missing required member, a member of the wrong type or
// an array longer than its member list makes the whole reply unreadable.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/error.hpp"

namespace j4::peer {

struct PolicyDto {
  std::string profile;  // required; an isolation profile's text, unchecked here
  std::vector<std::string> grants;
  std::uint64_t policy_version = 0;
  std::optional<std::string> expires_at;  // RFC 3339, unchecked here
  friend bool operator==(const PolicyDto&, const PolicyDto&) = default;
};

struct DegradedDto {
  std::vector<std::string> grants;
  friend bool operator==(const DegradedDto&, const DegradedDto&) = default;
};

struct SignalDto {
  std::string signal_id;     // required
  std::string from_peer_id;  // required
  std::string kind;          // required: "offer", "answer", "end" (unchecked here)
  std::string capability;    // required, unchecked here
  std::string payload;
  std::optional<std::string> created_at;
  std::optional<std::string> expires_at;
  friend bool operator==(const SignalDto&, const SignalDto&) = default;
};

struct SyncResponseDto {
  std::optional<std::string> server_time;
  std::optional<std::uint64_t> next_sync_in_seconds;
  std::optional<PolicyDto> policy;
  std::optional<DegradedDto> degraded;
  std::vector<SignalDto> signals;
  friend bool operator==(const SyncResponseDto&, const SyncResponseDto&) = default;
};

// Reads a 2xx reply body. Fails with a message that says what is wrong (for
// the debug log; it never repeats the body's values).
core::Result<SyncResponseDto> parse_sync_response(std::string_view body);

// The "error" text of a refused call's body ({"error": "forbidden"}); nothing
// when the body is not such an object (or array), or "error" is absent, null
// or not a text.
std::optional<std::string> parse_error_dto(std::string_view body);

}  // namespace j4::peer
