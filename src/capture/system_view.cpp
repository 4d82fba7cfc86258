/*
 * Turns capture state and test results into plain values for the System screen. The status card
 * picks its tone and text from the status kind, and two Windows codes get texts of their own. The
 * pairing subtitle is built around the ingest-token prefix, the sample notification takes the
 * desktop identity, and a test outcome becomes a status line.
 */
#include "capture/system_view.hpp"

#include <type_traits>
#include <variant>

#include "release/ingest_token.hpp"
#include "release/release_identity.hpp"

namespace j4::capture {

using core::Tone;

ToneText capture_status_card(const CaptureStatus& status) {
  switch (status.kind) {
    case CaptureStatus::Kind::Active:
      return {Tone::Success, "Captura ativa — as notificações deste computador estão sendo lidas."};
    case CaptureStatus::Kind::PermissionNeeded:
      if (status.code == "windows_listener_access_denied") {
        return {Tone::Warning,
                "O Windows negou o acesso às notificações. Autorize em Configurações → "
                "Privacidade → Notificações."};
      }
      return {Tone::Warning, "A captura precisa de uma permissão que ainda não foi concedida."};
    case CaptureStatus::Kind::Unavailable:
      break;
  }
  // Unavailable falls out of the switch to this point: "windows_listener_unavailable" gets its own
  // text and any other code the general one.
  if (status.code == "windows_listener_unavailable") {
    return {Tone::Danger, "Esta versão do Windows não expõe o UserNotificationListener."};
  }
  return {Tone::Danger, "A captura automática não está disponível neste sistema."};
}

std::string pairing_subtitle() {
  return std::string("Pareie na orvo-ui; o token ") + std::string(release::kIngestTokenPrefix) +
         "* aparece uma única vez e fica no cofre do sistema.";
}

CapturedNotification test_notification(std::string_view title, std::string_view text,
                                       std::int64_t now_ms) {
  const auto& desktop = release::release_identity().desktop;
  return {std::string(desktop.identifier), std::string(desktop.product_name), std::string(title),
          std::string(text), now_ms};
}

ToneText test_outcome_status(const IngestOutcome& outcome) {
  const auto* stored = std::get_if<ingest_outcome::Stored>(&outcome);
  // Any outcome that is not Stored, such as Empty, gets the empty-notification warning.
  if (stored == nullptr) return {Tone::Warning, "Notificação vazia — nada a enviar."};
  // Tone starts at Warning, so any status other than Sent or Failed, Skipped included, stays a
  // warning; an empty detail still yields "Teste: ".
  Tone tone = Tone::Warning;
  if (stored->status == core::store::ForwardStatus::Sent) tone = Tone::Success;
  if (stored->status == core::store::ForwardStatus::Failed) tone = Tone::Danger;
  return {tone, "Teste: " + stored->detail};
}

}  // namespace j4::capture
