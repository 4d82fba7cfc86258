/*
 * Maps a RelayUiState and the current time to one RelayDisplayState, then maps each state to a
 * chip (tone and short text) and, for some states, an explanation card. relay_display_state checks
 * its rules in a fixed order and the first match wins, so each later rule only sees states that
 * passed every earlier one. The chip and card functions are plain switches over the enum.
 */
#include "relay/relay_display_state.hpp"

namespace j4::relay {
namespace {

using core::Tone;

// Signed difference without overflow: a time later than now is fresh.
bool is_fresh(std::int64_t heartbeat_ms, std::int64_t now_ms) {
  // A heartbeat at or after now, as when the clock was set back, is fresh without any subtraction.
  if (heartbeat_ms >= now_ms) return true;
  // Here now_ms > heartbeat_ms, so the unsigned difference is the true age. It fits in uint64_t
  // even for the widest gap, INT64_MAX - INT64_MIN = 2^64 - 1.
  const std::uint64_t age =
      static_cast<std::uint64_t>(now_ms) - static_cast<std::uint64_t>(heartbeat_ms);
  // Example: an age of 120000 is fresh, while 120001 is not.
  return age <= static_cast<std::uint64_t>(kFreshHeartbeatMs);
}

// The same card text is used for both RejectedByRelay and Revoked.
constexpr std::string_view kRefusedCard =
    "O Relay não reconhece esta ponte: ela foi apagada no console ou o código é de outro "
    "ambiente. Pareie de novo com um código novo — a ponte continua tentando e volta sozinha "
    "se o problema for resolvido do outro lado.";

}  // namespace

RelayDisplayState relay_display_state(const RelayUiState& state, std::int64_t now_ms) {
  using S = RelayDisplayState;
  if (!state.bridge.paired) return S::NotPaired;
  // Without a credential, store_unavailable tells apart having no store at all from having a store
  // that lacks the entry.
  if (!state.has_credential)
    return state.store_unavailable ? S::NoCredentialStore : S::CredentialMissing;
  if (!state.bridge.lend) return S::NotLending;
  // A missing status and one no longer running both read as Stopped.
  if (!state.status || !state.status->running) return S::Stopped;
  const RelayStatus& status = *state.status;
  // A refusal outranks heartbeat freshness; a streak of 3 or more reads as Revoked, and 2 or fewer
  // as RejectedByRelay.
  if (status.unauthorized) return status.unauthorized_streak >= 3 ? S::Revoked : S::RejectedByRelay;
  // The daemon is running but no heartbeat has been accepted yet.
  if (!status.last_heartbeat_ok_ms) return S::Connecting;
  // Even a recent accepted heartbeat does not count while connected is false.
  if (!status.connected) return S::NoAnswer;
  return is_fresh(*status.last_heartbeat_ok_ms, now_ms) ? S::Lending : S::NoAnswer;
}

ToneText relay_display_chip(RelayDisplayState state) {
  switch (state) {
    case RelayDisplayState::RejectedByRelay:
      return {Tone::Danger, "recusada pelo Relay"};
    case RelayDisplayState::Revoked:
      return {Tone::Danger, "revogada ou de outro ambiente"};
    case RelayDisplayState::NotPaired:
      return {Tone::Warning, "não pareada"};
    case RelayDisplayState::CredentialMissing:
      return {Tone::Danger, "credencial fora de alcance"};
    case RelayDisplayState::NoCredentialStore:
      return {Tone::Danger, "sem cofre do sistema"};
    case RelayDisplayState::NotLending:
      return {Tone::Neutral, "pareada, sem emprestar"};
    case RelayDisplayState::Stopped:
      return {Tone::Danger, "parada"};
    case RelayDisplayState::Connecting:
      return {Tone::Neutral, "conectando…"};
    case RelayDisplayState::Lending:
      return {Tone::Success, "emprestando esta máquina"};
    case RelayDisplayState::NoAnswer:
      break;
  }
  return {Tone::Warning, "sem resposta do Relay"};
}

std::optional<ToneText> relay_display_card(RelayDisplayState state) {
  switch (state) {
    case RelayDisplayState::RejectedByRelay:
    case RelayDisplayState::Revoked:
      return ToneText{Tone::Danger, kRefusedCard};
    case RelayDisplayState::CredentialMissing:
      return ToneText{Tone::Danger,
                      "O cofre do sistema não entregou a credencial (bloqueado?). Nada é enviado "
                      "até ele abrir — desbloqueie e tente de novo."};
    case RelayDisplayState::NoCredentialStore:
      return ToneText{Tone::Danger,
                      "Nenhum cofre do sistema respondeu quando o app abriu, e o app só procura "
                      "um na abertura. Inicie o serviço de chaves da sessão e reinicie o app — "
                      "nada é enviado até lá."};
    case RelayDisplayState::Stopped:
      return ToneText{Tone::Danger, "O empréstimo está ligado, mas a ponte não está rodando."};
    case RelayDisplayState::NoAnswer:
      return ToneText{Tone::Warning,
                      "A última batida aceita ficou para trás: o console já mostra esta ponte "
                      "como parada. Ela continua tentando."};
    case RelayDisplayState::NotPaired:
    case RelayDisplayState::NotLending:
    case RelayDisplayState::Connecting:
    case RelayDisplayState::Lending:
      break;
  }
  // States without a card, and any value outside the enum, get no card.
  return std::nullopt;
}

}  // namespace j4::relay
