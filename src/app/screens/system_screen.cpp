#include "app/screens/system_screen.hpp"

#include <imgui.h>

#include "app/desktop_app.hpp"
#include "capture/system_view.hpp"
#include "theme/controls.hpp"
#include "theme/frames.hpp"
#include "theme/labels.hpp"

namespace j4::app {
namespace {

void draw_orvo_pairing_form(DesktopApp& app) {
  capture::OrvoPairingForm& form = app.orvo_form();
  bool save = false;
  bool unpair = false;
  theme::surface_frame(
      [&] {
        theme::labelled_text_field("URL do ORVO", form.base_url);
        theme::labelled_text_field("Device ID", form.device_id);
        theme::labelled_text_field("Space (rótulo)", form.space_label);
        theme::labelled_text_field("Token de ingestão", form.token, /*masked=*/true);
        theme::checkbox("Encaminhamento ativo", form.active);
        theme::add_space(8);
        save = theme::button("Salvar & Ativar");
        ImGui::SameLine();
        unpair = theme::button("Desparear");
      },
      theme::FrameWidth::Fill);
  // Acted on after the form is drawn, so that the frame shows the fields as
  // they were when clicked.
  if (save) app.save_orvo_pairing();
  if (unpair) app.unpair_orvo();
}

}  // namespace

void system_capture_screen(DesktopApp& app) {
  theme::screen_header("Captura do sistema");
  const capture::ToneText card = capture::capture_status_card(app.capture_status());
  theme::tone_card(card.tone, card.text);
  theme::add_space(12);

  const std::string subtitle = capture::pairing_subtitle();
  theme::screen_header("Pareamento ORVO", subtitle);
  draw_orvo_pairing_form(app);
  theme::add_space(12);

  theme::screen_header("Testar", "Passa pelo mesmo caminho de um envio real — inclusive pelo log.");
  bool first = true;
  for (const auto& sample : capture::kTestSamples) {
    if (!first) ImGui::SameLine();
    first = false;
    if (theme::button(sample.button)) app.send_test_notification(sample.title, sample.text);
  }
}

}  // namespace j4::app
