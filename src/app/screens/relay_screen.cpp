/*
 * Draws the AI relay screen from a copy of the app's relay UI state. It shows a condition frame
 * with a chip, an optional card and condition lines, then the installed models when the state
 * holds a status, and then the pairing form. Each click becomes a relay command sent through
 * DesktopApp::send_relay_command. While a command is pending, the whole form is disabled and a
 * waiting note shows under it. Nothing is drawn when the app has no relay state, and captions are
 * fixed Portuguese strings.
 */
#include "app/screens/relay_screen.hpp"

#include <imgui.h>

#include <string>

#include "app/desktop_app.hpp"
#include "core/util/clock.hpp"
#include "relay/relay_display_state.hpp"
#include "relay/relay_screen_text.hpp"
#include "ui/widgets.hpp"

namespace j4::app {
namespace {

using ui::TextStyle;

// The lines the condition card gives each of its facts and each of its
// warning cards: they carry addresses, kinds and models that the relay named,
// which are cut to these lines however long they are.
constexpr std::size_t kConditionLineLines = 3;
constexpr std::size_t kConditionCardLines = 6;

// Button text, wrapped; used by note and by the condition lines.
ui::LabelStyle small_style() {
  ui::LabelStyle small;
  small.style = TextStyle::Button;
  small.wrap = true;
  return small;
}

// The screen's small text: 13 points, wrapped.
void note(std::string_view text) { ui::label(text, small_style()); }

void draw_condition(DesktopApp& app, const relay::RelayUiState& state) {
  // The display state also depends on the wall clock, so it can change between frames with no new
  // relay state.
  const auto display = relay::relay_display_state(state, core::now_unix_ms());
  ui::surface_frame(
      [&] {
        const auto chip = relay::relay_display_chip(display);
        ui::tone_frame(chip.tone, chip.text);
        // Only the missing-credential state puts a retry button beside the chip, and that button
        // sends Retry.
        if (display == relay::RelayDisplayState::CredentialMissing) {
          ImGui::SameLine();
          if (ui::button("Tentar de novo")) {
            app.send_relay_command(relay::relay_command::Retry{});
          }
        }
        if (const auto card = relay::relay_display_card(display)) {
          ui::tone_card(card->tone, card->text);
        }
        // Warning lines become cards cut to six lines, and every other line is a small label cut
        // to three lines.
        for (const auto& line : relay::relay_condition_lines(state)) {
          if (line.kind == relay::ConditionLine::Kind::WarningCard) {
            ui::tone_card(ui::Tone::Warning, line.text, kConditionCardLines);
          } else {
            ui::clipped_label(line.text, small_style(), kConditionLineLines);
          }
        }
      },
      ui::FrameWidth::Fill);
}

void draw_models(const relay::RelayStatus& status) {
  ui::screen_header(
      "Modelos instalados",
      "O que o Ollama listou na última batida — é o que o Relay pode pedir a esta máquina.");
  ui::surface_frame(
      [&] {
        const auto rows = relay::relay_model_rows(status);
        // An empty list shows this note, and the loop then draws no rows.
        if (rows.empty()) note("Nenhum modelo listado.");
        // One row a model: the name in strong text, then its size at 13 points.
        ui::LabelStyle strong;
        strong.style = TextStyle::Strong;
        for (const auto& row : rows) {
          ui::label(row.name, strong);
          // The size is optional, and when present it sits on the same line after the name.
          if (row.size) {
            ImGui::SameLine();
            note(*row.size);
          }
        }
      },
      ui::FrameWidth::Fill);
}

void draw_form(DesktopApp& app, bool paired) {
  relay::RelayPairingForm& form = app.relay_form();
  // One pending flag governs the whole form. Fields sit in a disabled block, and the checkbox and
  // buttons get the flag directly.
  const bool enabled = !app.relay_command_pending();
  ui::ButtonOptions buttons;
  buttons.enabled = enabled;
  if (!enabled) ImGui::BeginDisabled();
  ui::labelled_text_field("URL do Relay", form.relay_url);
  ui::labelled_text_field("Nome desta máquina (opcional)", form.machine_name);
  ui::labelled_text_field("Código de pareamento", form.pairing_code, true);
  ui::labelled_text_field("Ollama fixado (opcional)", form.ollama_pinned_url);
  note(
      "Um endereço fixado aqui vale para qualquer host — a máquina é sua. Um endereço vindo do "
      "Space só é seguido se for desta própria máquina.");
  ui::add_space(8);
  // Toggling lend always changes the form, but a save command goes out only when already paired.
  if (ui::checkbox("Emprestar esta máquina", form.lend, enabled) && paired) {
    app.send_relay_command(relay::save_config_command(form));
  }
  note("A ponte só roda enquanto este app estiver aberto e o empréstimo ligado.");
  ui::add_space(8);
  if (ui::button("Parear", buttons)) {
    app.send_relay_command(relay::take_pair_command(form));
  }
  // Save and Unpair show only once paired, while Pair is drawn in both cases.
  if (paired) {
    ImGui::SameLine();
    if (ui::button("Salvar configuração", buttons)) {
      app.send_relay_command(relay::save_config_command(form));
    }
    ImGui::SameLine();
    if (ui::button("Desparear", buttons)) {
      app.send_relay_command(relay::relay_command::Unpair{});
    }
  }
  // Closes the disabled block only when it was opened above, so Begin and End stay paired.
  if (!enabled) ImGui::EndDisabled();
}

}  // namespace

void ai_relay_screen(DesktopApp& app) {
  // With no relay state the screen stays empty.
  if (app.relay_state() == nullptr) return;
  // A copy: a command sent from this frame may not change what it shows.
  const relay::RelayUiState state = *app.relay_state();

  ui::screen_header(
      "J4 AI Relay",
      "Empreste o Ollama desta máquina ao seu Space: a ponte busca os pedidos no Relay e os roda "
      "aqui. Só conexões de saída — nenhuma porta é aberta.");
  draw_condition(app, state);
  ui::add_space(12);
  // The models section shows only when the state holds a status.
  if (state.status) {
    draw_models(*state.status);
    ui::add_space(12);
  }
  ui::screen_header("Parear esta máquina",
                    std::string("O código ") + std::string(relay::kPairingCodePrefix) +
                        "… vem do console do AI Relay e vale 15 minutos. Ele vira a credencial "
                        "desta máquina, fica no cofre do sistema e nunca volta para esta tela.");
  // Paired comes from the copied state, so the buttons match what the rest of the frame shows.
  ui::surface_frame([&] { draw_form(app, state.bridge.paired); }, ui::FrameWidth::Fill);
  // Shown under the form for as long as a command is pending.
  if (app.relay_command_pending()) note("Falando com o Relay…");
}

}  // namespace j4::app
