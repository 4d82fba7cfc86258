/*
 * Turns the worker's status and the current policy into the Mesh screen's texts and tones.
 * mesh_screen_view builds the overview, the undelivered capabilities, and the clipboard and
 * direct-link cards. mesh_lease_view builds the lease line and a grant table with one row per
 * capability, based on effective_grants. Error texts go through mesh_error_label, so known codes
 * show their message and any other text is shown unchanged.
 */
#include "peer/mesh_screen_view.hpp"

#include <algorithm>

#include "core/mesh/mesh_error.hpp"
#include "core/mesh/peer_token.hpp"
#include "core/util/local_time.hpp"
#include "peer/mesh_sync.hpp"

namespace j4::peer {
namespace {

using core::Tone;
using core::mesh::Capability;
using core::mesh::Direction;
using core::mesh::Grant;
using core::mesh::MeshErrorCode;

// The fixed order of both the grant table rows and the undelivered list.
constexpr Capability kCapabilities[] = {Capability::Clipboard, Capability::Audio,
                                        Capability::Files,     Capability::Headset,
                                        Capability::Screen,    Capability::Input};

// The codes the screen has messages of: 0 to 31.
constexpr std::size_t kLabelledCodes = 32;

// Example: a held send grant gives a success chip reading "enviar sim"; a missing one gives a
// neutral "enviar não".
ToneText grant_chip(Direction direction, bool granted) {
  return {granted ? Tone::Success : Tone::Neutral,
          std::string(direction_label(direction)) + " " + (granted ? "sim" : "não")};
}

// The checks run in order: not paired wins over a missing credential, which wins over the active
// flag.
ToneText pairing_chip(const core::mesh_worker::MeshStatus& status) {
  if (!status.peer.paired) return {Tone::Warning, "não pareado"};
  if (!status.has_credential) return {Tone::Danger, "credencial fora de alcance"};
  if (status.peer.active) return {Tone::Success, "pareado e ativo"};
  return {Tone::Neutral, "pareado, pausado"};
}

// Example: degraded grants audio/send and screen/receive give "Quando vencer, continua permitido:
// áudio (enviar), tela (receber)".
std::string degraded_line_of(const core::mesh::MeshPolicy& policy) {
  if (policy.degraded_grants.empty()) return "Quando a política vencer, nada continua permitido.";
  std::string line = "Quando vencer, continua permitido: ";
  for (std::size_t i = 0; i < policy.degraded_grants.size(); ++i) {
    const Grant grant = policy.degraded_grants[i];
    if (i > 0) line += ", ";
    line += std::string(capability_label(grant.capability)) + " (" +
            std::string(direction_label(grant.direction)) + ")";
  }
  return line;
}

// "… e mais 5 sinais recusados."
std::string omitted_refusals_text(std::size_t omitted) {
  // The singular is used only for exactly one; overview_of calls this only with a count above
  // zero.
  return "… e mais " + std::to_string(omitted) +
         (omitted == 1 ? " sinal recusado." : " sinais recusados.");
}

// Optional lines stay empty when their source is blank or absent, and exactly one of the degraded
// line and the no-policy line is set.
MeshOverview overview_of(const core::mesh_worker::MeshStatus& status) {
  MeshOverview o;
  o.pairing = pairing_chip(status);
  o.profile = std::string(isolation_profile_label(status.peer.profile));
  if (!status.peer.peer_id.empty()) o.peer_line = "Peer: " + status.peer.peer_id;
  if (!status.peer.space_label.empty()) o.space_line = "Space: " + status.peer.space_label;
  if (status.policy) {
    o.degraded_line = degraded_line_of(*status.policy);
  } else {
    o.no_policy_line = "Sem política — nada é permitido.";
  }
  // The interval is shown raw, in milliseconds, with no unit conversion.
  o.next_sync_line = "Próxima batida em " + std::to_string(status.sync_interval_ms) + " ms";
  if (status.last_sync_ms) {
    o.last_sync_line = "Última batida: " + core::format_local_time(*status.last_sync_ms);
  }
  if (status.last_error)
    o.last_error_card = ToneText{Tone::Warning, mesh_error_label(*status.last_error)};
  for (const auto& refused : status.refused_signals) {
    o.refused_lines.push_back("sinal " + refused.signal_id +
                              " recusado: " + mesh_error_label(refused.code));
  }
  // Refusals not carried in refused_signals are only counted, and the count gets one summary line.
  if (status.refused_signals_omitted > 0) {
    o.omitted_refusals_line = omitted_refusals_text(status.refused_signals_omitted);
  }
  return o;
}

// The tone is Tone::Success moved up by the probe kind's underlying number, so the order of both
// enums decides each kind's tone. Only Available has fixed text; every other kind shows its code's
// message.
ToneText clipboard_card_of(const core::mesh_worker::ClipboardProbe& probe) {
  const auto tone = static_cast<Tone>(static_cast<std::uint8_t>(Tone::Success) +
                                      static_cast<std::uint8_t>(probe.kind));
  if (probe.kind == core::mesh_worker::ClipboardProbeKind::Available) {
    return {tone, "Área de transferência compartilhável nesta sessão."};
  }
  return {tone, mesh_error_label(probe.code)};
}

}  // namespace

std::string mesh_error_label(std::string_view text) {
  // The sync's own refusal to send the credential to such an address: the
  // service was not reached, which is what its group's message says.
  if (text == kHttpsRequiredError) {
    return std::string(core::mesh::mesh_error_message(MeshErrorCode::MeshUnreachable));
  }
  const auto code = core::mesh::parse_mesh_error_code(text);
  // Example: a parsed code below 32 shows its message, while a code of 32 or more, or text that
  // does not parse, falls through and is shown verbatim.
  if (code && static_cast<std::size_t>(*code) < kLabelledCodes) {
    return std::string(core::mesh::mesh_error_message(*code));
  }
  return std::string(text);
}

std::string_view capability_label(Capability capability) {
  switch (capability) {
    case Capability::Clipboard:
      return "área de transferência";
    case Capability::Audio:
      return "áudio";
    case Capability::Files:
      return "arquivos";
    case Capability::Headset:
      return "fone";
    case Capability::Screen:
      return "tela";
    case Capability::Input:
      return "teclado e mouse";
  }
  // A value outside the six enumerators gets an empty label.
  return "";
}

std::string_view direction_label(Direction direction) {
  // Every direction other than Send is labelled as receive.
  return direction == Direction::Send ? "enviar" : "receber";
}

std::string_view isolation_profile_label(core::mesh::IsolationProfile profile) {
  switch (profile) {
    case core::mesh::IsolationProfile::Open:
      return "aberto";
    case core::mesh::IsolationProfile::CaptureOnly:
      return "somente captura (selado)";
    case core::mesh::IsolationProfile::RemoteConsole:
      return "console portátil (selado)";
  }
  return "";
}

// Only the clipboard has no note, so it is the only capability left out of the undelivered list.
std::optional<std::string_view> capability_note(Capability capability) {
  switch (capability) {
    case Capability::Clipboard:
      return std::nullopt;
    case Capability::Audio:
      return "ainda não — o áudio direto é a fase F2";
    case Capability::Files:
      return "ainda não — os arquivos são a fase F3";
    case Capability::Headset:
      return "ainda não — a coreografia do fone é a fase F4";
    case Capability::Screen:
    case Capability::Input:
      return "ainda não — o desktop remoto chega na v0.2 do console portátil";
  }
  return std::nullopt;
}

// Without a policy, nothing is granted. While the lease runs, the live grants that
// permitted_grants keeps under the policy apply. After expiry, the degraded grants apply as
// stored.
std::vector<Grant> effective_grants(const std::optional<core::mesh::MeshPolicy>& policy,
                                    std::int64_t now_ms) {
  if (!policy) return {};
  if (policy->lease_running(now_ms))
    return core::mesh::permitted_grants(policy->live_grants, *policy);
  return policy->degraded_grants;
}

MeshScreenView mesh_screen_view(const core::mesh_worker::MeshStatus& status) {
  MeshScreenView view;
  view.overview = overview_of(status);
  for (const Capability capability : kCapabilities) {
    if (const auto note = capability_note(capability)) {
      view.undelivered.push_back({std::string(capability_label(capability)), std::string(*note)});
    }
  }
  view.clipboard_card = clipboard_card_of(status.clipboard);
  // An empty direct-link status shows no card; any other text becomes a warning card.
  if (!status.direct_link_status.empty()) {
    view.direct_link_card = ToneText{Tone::Warning, mesh_error_label(status.direct_link_status)};
  }
  return view;
}

MeshLeaseView mesh_lease_view(const std::optional<core::mesh::MeshPolicy>& policy,
                              std::int64_t now_ms) {
  MeshLeaseView view;
  if (policy) {
    // A lease past the cap counts as expired: nothing is left of it.
    const std::int64_t left_ms =
        policy->lease_running(now_ms) ? policy->lease_expires_at_ms - now_ms : 0;
    // Example: an expiry 90 500 ms after now reads "vence em 90s". The division truncates, so
    // under a second left shows 0s.
    view.policy_line = "Política v" + std::to_string(policy->policy_version) + " — vence em " +
                       std::to_string(left_ms / 1000) + "s";
    // A policy whose lease has stopped still shows its version line, plus the expired card.
    if (!policy->lease_running(now_ms)) {
      view.expired_card = ToneText{
          Tone::Warning, std::string(core::mesh::mesh_error_message(MeshErrorCode::PolicyExpired))};
    }
  }

  const auto granted = effective_grants(policy, now_ms);
  // A grant counts only when both its direction and its capability match.
  auto holds = [&](Direction direction, Capability capability) {
    return std::find(granted.begin(), granted.end(), Grant{direction, capability}) != granted.end();
  };
  for (const Capability capability : kCapabilities) {
    GrantRow row;
    row.capability = std::string(capability_label(capability));
    row.send = grant_chip(Direction::Send, holds(Direction::Send, capability));
    row.receive = grant_chip(Direction::Receive, holds(Direction::Receive, capability));
    if (const auto note = capability_note(capability)) row.note = std::string(*note);
    view.grants.push_back(std::move(row));
  }
  // The card appears whenever no grant applies, whether there is no policy or the lease leaves
  // nothing.
  if (granted.empty()) {
    view.no_grants_card =
        ToneText{Tone::Neutral, "Nenhuma concessão: nada entra e nada sai por aqui."};
  }
  return view;
}

// The prefix from peer_token_prefix is followed by a literal asterisk in the text.
std::string mesh_pair_subtitle() {
  return "A credencial " + std::string(core::mesh::peer_token_prefix()) +
         "* aparece UMA vez ao parear na conta; ela fica no cofre do sistema e nunca volta para "
         "esta tela.";
}

}  // namespace j4::peer
