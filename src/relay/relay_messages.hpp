#pragma once
// What the UI and the relay worker ("j4-relay-ui") say to each other.

#include <memory>
#include <string>
#include <variant>

#include "core/store/relay_bridge.hpp"
#include "theme/tone.hpp"

namespace j4::relay {

// A pairing as typed in the AI Relay screen's form.
struct PairRequest {
  std::string relay_url;
  std::string machine_name;
  std::string pairing_code;
  std::string ollama_pinned_url;
  bool lend = false;
};

namespace relay_command {
struct Pair {
  std::unique_ptr<PairRequest> request;
};
struct Unpair {};
struct SaveConfig {
  std::string ollama_pinned_url;
  bool lend = false;
};
// Read the credential again and restart the bridge.
struct Retry {};
struct Shutdown {};
}  // namespace relay_command

using RelayCommand =
    std::variant<relay_command::Pair, relay_command::Unpair, relay_command::SaveConfig,
                 relay_command::Retry, relay_command::Shutdown>;

// The worker's snapshot after every change. The bridge daemon's own status
// joins it once the relay library is linked in.
struct RelayUiState {
  core::store::RelayBridge bridge;
  bool has_credential = false;
  bool store_unavailable = false;
};

// The one-shot result of a command, as the status line shows it.
struct RelayNotice {
  theme::Tone tone = theme::Tone::Neutral;
  std::string text;
};

namespace relay_message {
struct State {
  std::unique_ptr<RelayUiState> state;
};
struct Notice {
  RelayNotice notice;
};
}  // namespace relay_message

using RelayUiMessage = std::variant<relay_message::State, relay_message::Notice>;

}  // namespace j4::relay
