#pragma once
// Which relay and Ollama addresses the bridge uses.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace j4::relay {

// Where the Ollama address in use came from.
enum class OllamaSource {
  Pinned = 0,          // typed by the user, used as typed
  Synced = 1,          // proposed by the relay service and a loopback address
  Default = 2,         // nothing pinned or synced
  RejectedSynced = 3,  // the relay service proposed a non-loopback address
};

// Wire and log name: "pinned", "synced", "default", "rejected_synced".
std::string_view ollama_source_name(OllamaSource source);

inline constexpr std::string_view kDefaultOllamaUrl = "http://localhost:11434";

// Longest Ollama address the relay service may propose. The loopback rule
// reads no port, so "http://localhost:" and megabytes of digits would pass it:
// a longer proposal is never followed, and is kept only cut
// (shortened_text) as the refused address.
inline constexpr std::size_t kMaxProposedOllamaUrlBytes = 2048;

// True when a synced address (one the relay service proposed) may be used: at
// most kMaxProposedOllamaUrlBytes long, not one the reply reader cut (ending in
// core::kCutMark), and a loopback address.
bool may_follow_synced_url(std::string_view url);

struct RelayConfigInput {
  // Relay addresses in order of precedence.
  std::array<std::optional<std::string>, 3> relay_candidates{};
  // Ollama addresses pinned by the user, in order of precedence.
  std::array<std::optional<std::string>, 2> pinned_candidates{};
  // The Ollama address last accepted from the relay service.
  std::optional<std::string> synced{};
};

struct RelayConfig {
  std::string relay_url;   // trimmed
  std::string ollama_url;  // trimmed
  // The trimmed synced address when it was refused (source RejectedSynced).
  std::optional<std::string> rejected_synced_url;
  OllamaSource ollama_source = OllamaSource::Default;
  friend bool operator==(const RelayConfig&, const RelayConfig&) = default;
};

// Picks the relay address (first non-blank candidate, else the default) and
// the Ollama address: pinned as typed; else a synced address that
// may_follow_synced_url accepts; else the default, remembering a refused
// synced address (cut to kMaxProposedOllamaUrlBytes). Never fails.
RelayConfig resolve_relay_config(const RelayConfigInput& input, std::string_view default_relay_url);

}  // namespace j4::relay
