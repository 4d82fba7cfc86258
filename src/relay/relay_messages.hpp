#pragma once
// What the UI, the relay worker ("j4-relay-ui") and its daemons say to each
// other: the UI's commands, the worker's inbox (commands and daemon events),
// and the worker's snapshots and notices to the UI.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/store/relay_bridge.hpp"
#include "relay/daemon_event.hpp"
#include "relay/relay_error_code.hpp"
#include "relay/relay_status.hpp"

namespace j4::relay {

// A pairing as typed in the AI Relay screen's form.
struct PairRequest {
  std::string relay_url;
  std::string machine_name;
  std::string pairing_code;
  std::string ollama_pinned_url;
  bool lend = false;
  friend bool operator==(const PairRequest&, const PairRequest&) = default;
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

// An event of the daemon started with `generation`, forwarded by its observer.
struct DaemonEventMessage {
  std::unique_ptr<DaemonEvent> event;
  std::uint64_t generation = 0;
};

// What the worker receives.
using RelayWorkerMessage = std::variant<RelayCommand, DaemonEventMessage>;

// The worker's snapshot after every change.
struct RelayUiState {
  std::optional<RelayStatus> status;  // none while no daemon runs
  core::store::RelayBridge bridge;
  bool has_credential = false;
  bool store_unavailable = false;
  friend bool operator==(const RelayUiState&, const RelayUiState&) = default;
};

// What went wrong in the worker itself.
enum class RelayProblem : std::uint8_t {
  EmptyCode = 0,
  CodeRejected = 1,
  CredentialNotStored = 2,
  CredentialNotRemoved = 3,
  SettingsNotSaved = 4,
  DaemonNotStarted = 5,
};

// The one-shot result of a command.
namespace relay_notice {
struct Failed {
  RelayErrorCode code = RelayErrorCode::RelayError;
  std::optional<std::uint16_t> status;
  friend bool operator==(const Failed&, const Failed&) = default;
};
struct Problem {
  RelayProblem problem = RelayProblem::DaemonNotStarted;
  friend bool operator==(const Problem&, const Problem&) = default;
};
struct Paired {
  bool ollama_answered = false;
  friend bool operator==(const Paired&, const Paired&) = default;
};
struct Unpaired {
  friend bool operator==(const Unpaired&, const Unpaired&) = default;
};
struct ConfigSaved {
  friend bool operator==(const ConfigSaved&, const ConfigSaved&) = default;
};
}  // namespace relay_notice

using RelayNotice = std::variant<relay_notice::Failed, relay_notice::Problem, relay_notice::Paired,
                                 relay_notice::Unpaired, relay_notice::ConfigSaved>;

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
