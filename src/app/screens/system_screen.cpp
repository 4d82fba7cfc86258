#include "app/screens/system_screen.hpp"

#include <imgui.h>

#include "app/desktop_app.hpp"
#include "capture/system_view.hpp"
#include "ui/controls.hpp"
#include "ui/frames.hpp"
#include "ui/labels.hpp"

namespace j4::app {
namespace {

void draw_orvo_pairing_form(DesktopApp& app) {
  capture::OrvoPairingForm& form = app.orvo_form();
  bool save = false;
  bool unpair = false;
  ui::surface_frame(
      [&] {
        ui::labelled_text_field("URL do ORVO", form.base_url);
        ui::labelled_text_field("Device ID", form.device_id);
        ui::labelled_text_field("Space (rótulo)", form.space_label);
        ui::labelled_text_field("Token de ingestão", form.token, /*masked=*/true);
        ui::checkbox("Encaminhamento ativo", form.active);
        ui::add_space(8);
        save = ui::button("Salvar & Ativar");
        ImGui::SameLine();
        unpair = ui::button("Desparear");
      },
      ui::FrameWidth::Fill);
  // Acted on after the form is drawn, so that the frame shows the fields as
  // they were when clicked.
  if (save) app.save_orvo_pairing();
  if (unpair) app.unpair_orvo();
}

}  // namespace

void system_capture_screen(DesktopApp& app) {
  ui::screen_header("Captura do sistema");
  const capture::ToneText card = capture::capture_status_card(app.capture_status());
  ui::tone_card(card.tone, card.text);
  ui::add_space(12);

  const std::string subtitle = capture::pairing_subtitle();
  ui::screen_header("Pareamento ORVO", subtitle);
  draw_orvo_pairing_form(app);
  ui::add_space(12);

  ui::screen_header("Testar", "Passa pelo mesmo caminho de um envio real — inclusive pelo log.");
  bool first = true;
  for (const auto& sample : capture::kTestSamples) {
    if (!first) ImGui::SameLine();
    first = false;
    if (ui::button(sample.button)) app.send_test_notification(sample.title, sample.text);
  }
}

}  // namespace j4::app
