#pragma once
// The one word for the bridge's condition that the AI Relay screen shows, as a
// pure function of the worker's last state and the time.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/util/tone.hpp"
#include "relay/relay_messages.hpp"

namespace j4::relay {

enum class RelayDisplayState : std::uint8_t {
  RejectedByRelay = 0,    // "recusada pelo Relay"
  Revoked = 1,            // "revogada ou de outro ambiente"
  NotPaired = 2,          // "não pareada"
  CredentialMissing = 3,  // "credencial fora de alcance"
  NoCredentialStore = 4,  // "sem cofre do sistema"
  NotLending = 5,         // "pareada, sem emprestar"
  Stopped = 6,            // "parada"
  Connecting = 7,         // "conectando…"
  Lending = 8,            // "emprestando esta máquina"
  NoAnswer = 9,           // "sem resposta do Relay"
};

// A heartbeat accepted this long ago or less still counts as fresh.
inline constexpr std::int64_t kFreshHeartbeatMs = 120000;

// The first rule that matches: not paired; no credential (no store at all, or
// the entry missing); not lending; no running daemon; refused by the relay (3
// or more counted 401s: revoked); no accepted heartbeat yet; not connected;
// the last accepted heartbeat at most 120000 ms before `now_ms` (one later
// than now, after the clock was set back, counts as fresh).
RelayDisplayState relay_display_state(const RelayUiState& state, std::int64_t now_ms);

struct ToneText {
  core::Tone tone = core::Tone::Neutral;
  std::string_view text;
  friend bool operator==(const ToneText&, const ToneText&) = default;
};

// The chip of a state.
ToneText relay_display_chip(RelayDisplayState state);
// The explanation card of a state, when it has one.
std::optional<ToneText> relay_display_card(RelayDisplayState state);

}  // namespace j4::relay
