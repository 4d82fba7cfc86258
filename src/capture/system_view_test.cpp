/*
 * Checks the capture values of the System screen against their fixed Portuguese texts: the status
 * card for each kind and code, the pairing subtitle with the token prefix, the sample
 * notification's source and label, and the tone chosen for each test outcome.
 */
#include "capture/system_view.hpp"

#include <gtest/gtest.h>

#include "release/release_identity.hpp"

namespace j4::capture {
namespace {

using core::Tone;

// Codes other than the two Windows ones, here kMonitorAccessDenied and kSessionBusUnavailable,
// must fall back to the general text of their kind.
TEST(SystemViewTest, TheCaptureCardFollowsTheStatusAndItsCode) {
  const struct {
    CaptureStatus status;
    Tone tone;
    const char* text;
  } cases[] = {
      {CaptureStatus::active(), Tone::Success,
       "Captura ativa — as notificações deste computador estão sendo lidas."},
      {CaptureStatus::permission_needed("windows_listener_access_denied"), Tone::Warning,
       "O Windows negou o acesso às notificações. Autorize em Configurações → Privacidade → "
       "Notificações."},
      {CaptureStatus::permission_needed(kMonitorAccessDenied), Tone::Warning,
       "A captura precisa de uma permissão que ainda não foi concedida."},
      {CaptureStatus::unavailable("windows_listener_unavailable"), Tone::Danger,
       "Esta versão do Windows não expõe o UserNotificationListener."},
      {CaptureStatus::unavailable(kSessionBusUnavailable), Tone::Danger,
       "A captura automática não está disponível neste sistema."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status.code);
    EXPECT_EQ(capture_status_card(c.status), (ToneText{c.tone, c.text}));
  }
}

TEST(SystemViewTest, ThePairingSubtitleNamesTheTokenPrefix) {
  // The full expected sentence pins the ingest-token prefix to "orvo_".
  EXPECT_EQ(pairing_subtitle(),
            "Pareie na orvo-ui; o token orvo_* aparece uma única vez e fica no cofre do sistema.");
}

TEST(SystemViewTest, TestNotificationsComeFromTheProgramItself) {
  const auto& identity = release::release_identity().desktop;
  const auto n = test_notification("Compra aprovada", "R$ 42,90 no crédito", 77);
  // The expected source is the identity's keyring_service, so this holds only while it equals the
  // identifier that test_notification uses.
  EXPECT_EQ(n, (CapturedNotification{std::string(identity.keyring_service),
                                     std::string(identity.product_name), "Compra aprovada",
                                     "R$ 42,90 no crédito", 77}));
}

TEST(SystemViewTest, ATestOutcomeBecomesAStatusInTheToneOfItsStatus) {
  using core::store::ForwardStatus;
  EXPECT_EQ(test_outcome_status(ingest_outcome::Empty{}),
            (ToneText{Tone::Warning, "Notificação vazia — nada a enviar."}));
  const struct {
    ForwardStatus status;
    const char* detail;
    Tone tone;
  } cases[] = {
      {ForwardStatus::Sent, "HTTP 202", Tone::Success},
      {ForwardStatus::Failed, "HTTP 500", Tone::Danger},
      {ForwardStatus::Skipped, "device_not_paired", Tone::Warning},
      {ForwardStatus::Skipped, "", Tone::Warning},
  };
  for (const auto& c : cases) {
    ingest_outcome::Stored stored;
    stored.status = c.status;
    stored.detail = c.detail;
    EXPECT_EQ(test_outcome_status(stored), (ToneText{c.tone, std::string("Teste: ") + c.detail}));
  }
}

}  // namespace
}  // namespace j4::capture
