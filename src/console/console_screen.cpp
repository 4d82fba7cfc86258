/*
 * Draws the console's one window on every frame from ConsoleApp's view and turns clicks into
 * worker commands through app.send. console_layout applies the theme and opens one central panel.
 * console_screen then draws either the start-error card or the running screen, and the footer in
 * both cases. The running screen branches on the state name: the request section, the code section
 * or the active section, and a stop button outside "idle" and "closed". Clicks also write the
 * view's message and code fields. code_ready, mode_allowed and reverse_target decide which buttons
 * are enabled and where the reverse button leads.
 */
#include "console/console_screen.hpp"

#include <imgui.h>

#include "core/util/json.hpp"
#include "portable/portable_text.hpp"
#include "release/release_identity.hpp"
#include "ui/widgets.hpp"

namespace j4::console {
namespace {

using portable::PortableText;
namespace command = portable::command;

std::string_view text(PortableText id) { return portable::portable_text(id); }

void request_section(ConsoleApp& app) {
  ConsoleView& view = app.view();
  // Once view.ended is set, the button is drawn disabled and no more requests can go out. The
  // message card switches to the requesting text on the click frame, before the worker replies.
  if (ui::button(text(PortableText::RequestAccess), {.enabled = !view.ended})) {
    app.send(command::RequestAccess{});
    view.message = std::string(text(PortableText::RequestingAccess));
  }
}

void code_section(ConsoleApp& app, const std::string& request_id) {
  ConsoleView& view = app.view();
  ui::wrapped_label(text(PortableText::GenerateCodeHint));
  ui::labelled_text_field(text(PortableText::CodeFieldLabel), view.code, true);
  // code_ready gates the button. For example, "1234567" (7 bytes) or " 12345678" keep it disabled,
  // while "00000000" enables it.
  if (ui::button(text(PortableText::ValidateAndConnect), {.enabled = code_ready(view.code)})) {
    // The code leaves the field at once, whatever the reply.
    std::string code = std::exchange(view.code, std::string());
    app.send(command::Redeem{request_id, std::move(code)});
  }
}

void active_section(ConsoleApp& app, const std::string& request_id) {
  const ConsoleView& view = app.view();
  ui::tone_card(ui::Tone::Success, text(PortableText::AccessAuthorized));
  const std::string mode = portable::mode_text(view.state);
  struct Choice {
    const char* mode;
    PortableText label;
  };
  constexpr Choice kChoices[] = {{"off", PortableText::ModeOff},
                                 {"receive", PortableText::ModeReceive},
                                 {"transmit", PortableText::ModeTransmit}};
  // Holds at most one mode per frame. If several buttons report a click, the last one checked
  // wins, so the reverse button overrides a direction.
  std::optional<std::string> chosen;
  for (const Choice& choice : kChoices) {
    // Clicking the selected one sends it again: the worker then restarts
    // the session in the same direction.
    if (ui::selectable_button(text(choice.label), mode == choice.mode,
                              mode_allowed(view.state, choice.mode))) {
      chosen = choice.mode;
    }
  }
  // From "transmit" this is "receive", and the button is then enabled only when allowReceive is
  // true.
  const std::string target = reverse_target(view.state);
  if (reverse_direction_button(mode_allowed(view.state, target))) chosen = target;
  ui::wrapped_label(view.link_status);
  ui::wrapped_label(text(PortableText::StreamingNotice));
  // The send comes after every button is drawn, so at most one SetMode leaves per frame.
  if (chosen) app.send(command::SetMode{request_id, *chosen});
}

void running_screen(ConsoleApp& app) {
  ConsoleView& view = app.view();
  ui::screen_header(text(PortableText::ConsoleTitle), view.console_name);
  ui::wrapped_label(text(PortableText::ConsoleIntro));
  if (!view.message.empty()) ui::tone_card(ui::Tone::Info, view.message);

  const std::string state = portable::state_name(view.state);
  const std::string request_id = portable::request_id_text(view.state);
  // A state name outside the four listed, such as "expired", matches no branch. Only the heading,
  // the introduction, the message card and the stop button are shown for it.
  if (state == "idle" || state == "closed") {
    request_section(app);
  } else if (state == "pending" || state == "approved") {
    code_section(app, request_id);
  } else if (state == "active") {
    active_section(app, request_id);
  }
  // Applies to every state except "idle" and "closed", unknown ones included. The click also
  // empties the code, so a half-typed code does not survive the stop.
  if (state != "idle" && state != "closed") {
    if (ui::button(text(PortableText::LockAndDisconnect))) {
      app.send(command::Stop{});
      view.code.clear();
    }
  }
}

}  // namespace

bool code_ready(std::string_view code) {
  // The length is counted in bytes and nothing is trimmed. A two-byte UTF-8 digit after seven
  // ASCII digits makes 9 bytes, and a surrounding space makes 9 too; both fail here.
  if (code.size() != 8) return false;
  for (char c : code) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool mode_allowed(const portable::PortableState& state, std::string_view mode) {
  if (mode == "off") return true;
  // Only a value equal to true allows the mode. The tests show that a state without the field
  // refuses it.
  if (mode == "receive") return core::json::get_bool(state, "allowReceive") == true;
  if (mode == "transmit") return core::json::get_bool(state, "allowTransmit") == true;
  // Any other string, unknown modes included, is refused.
  return false;
}

std::string reverse_target(const portable::PortableState& state) {
  const std::string mode = portable::mode_text(state);
  if (mode == "transmit") return "receive";
  if (mode == "receive") return "transmit";
  // Covers "off" and any other mode. It prefers "receive" when allowed and otherwise falls back to
  // "transmit", even when transmit is not allowed either; the caller's mode_allowed check then
  // draws the button disabled.
  return mode_allowed(state, "receive") ? "receive" : "transmit";
}

bool reverse_direction_button(bool enabled) {
  return ui::button(text(PortableText::ReverseDirection),
                    {.enabled = enabled, .min_size = {30, 30}});
}

void console_footer() {
  ImGui::Separator();
  const auto& identity = release::release_identity();
  // Gives, for example, "This console's version: 0.1.0+preview182 (preview)": the label, the build
  // version, then the channel in parentheses.
  ui::wrapped_label(std::string(text(PortableText::ConsoleVersionLabel)) + " " +
                    std::string(identity.build_version) + " (" + std::string(identity.channel) +
                    ")");
  ui::wrapped_label(text(PortableText::NeverUpdatesNotice));
}

void console_screen(ConsoleApp& app) {
  // A start error replaces the whole running screen. No heading, request or stop button is drawn
  // in that form.
  if (const auto& error = app.start_error_message()) {
    ui::tone_card(ui::Tone::Danger, *error);
  } else {
    running_screen(app);
  }
  console_footer();
}

void console_layout(ConsoleApp& app) {
  ui::apply_theme();
  // The toolkit's default panel frame. The panel scrolls with the wheel
  // where the content is taller than the window (the active state is, in
  // the smallest window).
  ui::central_panel("console", 0, ui::PanelStyle{}, [&] { console_screen(app); });
}

}  // namespace j4::console
