#pragma once
// What the System screen's capture part shows and reports, as plain values:
// the capture status card, the pairing subtitle, the two sample notifications
// and the status line after a test (the drawing is in app/screens).

#include <optional>
#include <string>
#include <string_view>

#include "capture/capture_status.hpp"
#include "capture/captured_notification.hpp"
#include "capture/ingest_pipeline.hpp"
#include "core/util/tone.hpp"

namespace j4::capture {

inline constexpr const char* kTestFailedContext = "o teste de envio falhou";

struct ToneText {
  core::Tone tone;
  std::string text;
  friend bool operator==(const ToneText&, const ToneText&) = default;
};

// The card of the capture status (the Windows codes keep their own texts;
// every other code shows the general text of its status).
ToneText capture_status_card(const CaptureStatus& status);

// "Pareie na orvo-ui; o token " + the ingest-token prefix + "* aparece uma
// única vez e fica no cofre do sistema."
std::string pairing_subtitle();

struct TestSample {
  std::string_view button;
  std::string_view title;
  std::string_view text;
};
// "Testar custo" and "Testar mensagem", in that order.
inline constexpr TestSample kTestSamples[] = {
    {"Testar custo", "Compra aprovada", "R$ 42,90 no crédito"},
    {"Testar mensagem", "Zelna", "bora almoçar?"},
};

// The sample record: the application identifier as source, the product's
// display name as label, stamped `now_ms`.
CapturedNotification test_notification(std::string_view title, std::string_view text,
                                       std::int64_t now_ms);

// The status line after a test that did not fail: "Notificação vazia — nada
// a enviar." (warning) for Empty; "Teste: " and the detail in the tone of the
// status (success for SENT, danger for FAILED, warning for SKIPPED).
ToneText test_outcome_status(const IngestOutcome& outcome);

}  // namespace j4::capture
