/*
 * Tests relay_display_state by starting from a lending state and applying one change per case,
 * then pins every state's chip and card. Heartbeat ages on either side of kFreshHeartbeatMs fix
 * the freshness boundary. Extreme int64 values check that the age is computed without overflow.
 */
#include "relay/relay_display_state.hpp"

#include <gtest/gtest.h>

namespace j4::relay {
namespace {

using S = RelayDisplayState;
using core::Tone;

constexpr std::int64_t kDisplayNow = 1'700'000'000'000;

// The base case reads as Lending because a default RelayStatus is running and not refused;
// connected is set exactly when an accepted time is given, by default 1000 ms before kDisplayNow.
RelayUiState lending(std::optional<std::int64_t> last_ok = kDisplayNow - 1000) {
  RelayUiState state;
  state.bridge.paired = true;
  state.bridge.lend = true;
  state.has_credential = true;
  RelayStatus status;
  status.connected = last_ok.has_value();
  status.last_heartbeat_ok_ms = last_ok;
  state.status = status;
  return state;
}

TEST(RelayDisplayStateTest, TheFirstMatchingRuleDecides) {
  struct Case {
    const char* name;
    std::function<void(RelayUiState&)> change;
    S expected;
  };
  // Each case changes one or two fields of the base state, so it checks that its rule is reached
  // and that no earlier rule caught it first.
  const Case cases[] = {
      {"lending", [](RelayUiState&) {}, S::Lending},
      {"not paired wins over everything",
       [](RelayUiState& s) {
         // Clearing the credential as well shows that NotPaired is checked before the credential.
         s.bridge.paired = false;
         s.has_credential = false;
       },
       S::NotPaired},
      {"no credential", [](RelayUiState& s) { s.has_credential = false; }, S::CredentialMissing},
      {"no credential store",
       [](RelayUiState& s) {
         // Both fields are needed: store_unavailable only matters once the credential is missing.
         s.has_credential = false;
         s.store_unavailable = true;
       },
       S::NoCredentialStore},
      {"not lending", [](RelayUiState& s) { s.bridge.lend = false; }, S::NotLending},
      {"no daemon", [](RelayUiState& s) { s.status.reset(); }, S::Stopped},
      {"daemon ended", [](RelayUiState& s) { s.status->running = false; }, S::Stopped},
      {"refused twice",
       [](RelayUiState& s) {
         // Two counted refusals stay below the Revoked threshold of 3.
         s.status->unauthorized = true;
         s.status->unauthorized_streak = 2;
       },
       S::RejectedByRelay},
      {"refused a third counted time",
       [](RelayUiState& s) {
         s.status->unauthorized = true;
         s.status->unauthorized_streak = 3;
       },
       S::Revoked},
      {"refused by a claim only", [](RelayUiState& s) { s.status->unauthorized = true; },
       S::RejectedByRelay},
      {"no heartbeat accepted yet", [](RelayUiState& s) { s.status->last_heartbeat_ok_ms.reset(); },
       S::Connecting},
      {"not connected", [](RelayUiState& s) { s.status->connected = false; }, S::NoAnswer},
      {"exactly 120000 ms ago",
       [](RelayUiState& s) { s.status->last_heartbeat_ok_ms = kDisplayNow - 120000; }, S::Lending},
      {"120001 ms ago",
       [](RelayUiState& s) { s.status->last_heartbeat_ok_ms = kDisplayNow - 120001; }, S::NoAnswer},
      {"later than now after the clock went back",
       [](RelayUiState& s) { s.status->last_heartbeat_ok_ms = kDisplayNow + 3'600'000; },
       S::Lending},
      {"far in the past", [](RelayUiState& s) { s.status->last_heartbeat_ok_ms = INT64_MIN; },
       S::NoAnswer},
  };
  // Each case starts from a new lending state, so no change carries over to the next case.
  for (const auto& c : cases) {
    RelayUiState state = lending();
    c.change(state);
    EXPECT_EQ(relay_display_state(state, kDisplayNow), c.expected) << c.name;
  }
  // A heartbeat at INT64_MAX with now at INT64_MIN is later than now, so it is fresh without any
  // subtraction.
  EXPECT_EQ(relay_display_state(lending(INT64_MAX), INT64_MIN), S::Lending);
}

TEST(RelayDisplayStateTest, ChipsAndCards) {
  // The refused card text, expected for both RejectedByRelay and Revoked.
  const std::string refused =
      "O Relay não reconhece esta ponte: ela foi apagada no console ou o código é de outro "
      "ambiente. Pareie de novo com um código novo — a ponte continua tentando e volta sozinha se "
      "o problema for resolvido do outro lado.";
  const struct {
    S state;
    Tone chip_tone;
    const char* chip;
    std::optional<ToneText> card;
  } cases[] = {
      {S::RejectedByRelay, Tone::Danger, "recusada pelo Relay", ToneText{Tone::Danger, refused}},
      {S::Revoked, Tone::Danger, "revogada ou de outro ambiente", ToneText{Tone::Danger, refused}},
      {S::NotPaired, Tone::Warning, "não pareada", std::nullopt},
      {S::CredentialMissing, Tone::Danger, "credencial fora de alcance",
       ToneText{Tone::Danger,
                "O cofre do sistema não entregou a credencial (bloqueado?). Nada é enviado até "
                "ele abrir — desbloqueie e tente de novo."}},
      {S::NoCredentialStore, Tone::Danger, "sem cofre do sistema",
       ToneText{Tone::Danger,
                "Nenhum cofre do sistema respondeu quando o app abriu, e o app só procura um na "
                "abertura. Inicie o serviço de chaves da sessão e reinicie o app — nada é enviado "
                "até lá."}},
      {S::NotLending, Tone::Neutral, "pareada, sem emprestar", std::nullopt},
      {S::Stopped, Tone::Danger, "parada",
       ToneText{Tone::Danger, "O empréstimo está ligado, mas a ponte não está rodando."}},
      {S::Connecting, Tone::Neutral, "conectando…", std::nullopt},
      {S::Lending, Tone::Success, "emprestando esta máquina", std::nullopt},
      {S::NoAnswer, Tone::Warning, "sem resposta do Relay",
       ToneText{Tone::Warning,
                "A última batida aceita ficou para trás: o console já mostra esta ponte como "
                "parada. Ela continua tentando."}},
  };
  // Every enum value appears once, so each chip is pinned, and the card comparison covers the
  // states with no card too.
  for (const auto& c : cases) {
    EXPECT_EQ(relay_display_chip(c.state), (ToneText{c.chip_tone, c.chip}));
    EXPECT_EQ(relay_display_card(c.state), c.card) << c.chip;
  }
}

}  // namespace
}  // namespace j4::relay
