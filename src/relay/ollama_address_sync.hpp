#pragma once
// How a heartbeat reply's proposed Ollama address changes the address in use:
// a pinned address is never replaced; a proposal is followed only when it is a
// loopback address of bounded length; no proposal returns a synced address to the default.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "relay/daemon_event.hpp"
#include "relay/relay_status.hpp"

namespace j4::relay {

struct OllamaSyncResult {
  // The address in use changed: the heartbeat loop starts its next cycle at once.
  bool changed = false;
  // What happened, in order, for emission once the status mutex is released.
  std::vector<DaemonEvent> events;
};

// Applies `proposal` (the reply's "ollamaBaseUrl", compared byte for byte) to
// the Ollama address, source and refused address of `status`; a proposal is
// followed when may_follow_synced_url accepts it, and a refused one is kept
// cut to kMaxProposedOllamaUrlBytes. A newly refused
// proposal also sets the last error to "ollama_url_not_loopback" and the last
// failure to `wall_ms`. Call with the status mutex held.
OllamaSyncResult sync_ollama_address(RelayStatus& status,
                                     const std::optional<std::string>& proposal,
                                     std::int64_t wall_ms);

}  // namespace j4::relay
