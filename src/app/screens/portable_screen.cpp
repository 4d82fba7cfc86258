/*
 * Draws the Portable host tab from the DesktopApp's mesh status and the host::PortableTabState it
 * owns. Every control either writes into that tab state or calls a host:: function when clicked,
 * so nothing here keeps state of its own. draw_portable_tab picks one of three layouts. It shows a
 * notice when the enrollment is not usable, the address and port form while no worker runs, and
 * otherwise the running host's address line, a disable button and the two cards. The helpers in
 * the anonymous namespace wrap each card in a full-width surface frame.
 */
#include "app/screens/portable_screen.hpp"

#include <string>

#include "portable/portable_text.hpp"
#include "ui/controls.hpp"
#include "ui/frames.hpp"
#include "ui/labels.hpp"

namespace j4::app {
namespace {

using portable::PortableText;

// The gap that ui::add_space puts before each card while the host runs.
constexpr float kCardGap = 12.0f;

// Captions are looked up by id, so no screen string is written in this file.
std::string_view text(PortableText id) { return portable::portable_text(id); }

void notice(PortableText id) { ui::wrapped_label(text(id)); }

void create_console_frame(host::PortableTabState& tab, const host::PortableHostServices& services) {
  ui::surface_frame([&] { create_console_card(tab, services); }, ui::FrameWidth::Fill);
}

void access_request_frame(host::PortableTabState& tab) {
  ui::surface_frame([&] { access_request_card(tab); }, ui::FrameWidth::Fill);
}

}  // namespace

void port_input(host::PortableTabState& tab) {
  // It edits a local copy and writes back only when the field reports a change, passing the value
  // through host::port_from_field. 0.25 is the drag rate and 1024..65535 the range, so a typed
  // 70000 ends as 65535 and a typed 80 ends as 1024.
  int value = tab.port;
  if (ui::labelled_number_field(text(PortableText::PortLabel), value, 0.25f, 1024, 65535)) {
    tab.port = host::port_from_field(value);
  }
}

void create_console_card(host::PortableTabState& tab, const host::PortableHostServices& services) {
  ui::screen_header(text(PortableText::CreateConsoleHeading));
  // The click is tested first, so the button is drawn even when services.drives is null; a click
  // then does nothing.
  if (ui::button(text(PortableText::RefreshDrives)) && services.drives) {
    host::refresh_drives(tab, *services.drives);
  }
  for (std::size_t i = 0; i < tab.drives.size(); ++i) {
    // Each row its own id: two drives may show the same root.
    const std::string row = tab.drives[i].root + "##drive-" + std::to_string(i);
    // Clicking a row makes its index the selection, and only the row whose index equals
    // selected_drive is drawn selected.
    if (ui::selectable_button(row, i == tab.selected_drive)) tab.selected_drive = i;
  }
  ui::labelled_text_field(text(PortableText::ConsoleNameLabel), tab.console_name);
  notice(PortableText::CreateConsoleNotice);
  // host::can_create_console decides whether the button is enabled; the tests see it disabled for
  // a blank name and while a drive is being prepared.
  if (ui::button(text(PortableText::CreateConsoleButton),
                 {.enabled = host::can_create_console(tab)})) {
    host::create_console(tab, services.console_program);
  }
}

void access_request_card(host::PortableTabState& tab) {
  ui::screen_header(text(PortableText::AccessRequestsHeading));
  // The card kind is read once per frame, so each case draws only its own controls.
  const host::AccessCard card = host::access_card(tab);
  switch (card) {
    case host::AccessCard::Pending:
      ui::wrapped_label(host::requesting_device_text(tab));
      ui::checkbox(text(PortableText::AllowConsoleHear), tab.allow_hear);
      ui::checkbox(text(PortableText::AllowConsolePlay), tab.allow_play);
      if (ui::button(text(PortableText::GenerateCode), {.enabled = host::can_approve(tab)})) {
        host::approve_request(tab);
      }
      break;
    case host::AccessCard::Approved:
      notice(PortableText::EnterCodeNotice);
      // The code label disappears once access_code is empty, even while the state stays Approved.
      if (!tab.access_code.empty()) {
        ui::LabelStyle code_style;
        code_style.style = ui::TextStyle::Monospace;
        ui::label(tab.access_code, code_style);
      }
      break;
    case host::AccessCard::Active:
      ui::label(host::authorized_mode_text(tab));
      ui::label(tab.link_status);
      break;
    case host::AccessCard::NoRequest:
      ui::label(text(PortableText::NoPendingRequests));
      // Returning here skips the deny button, so that button shows only for a pending, approved or
      // active request.
      return;
  }
  if (ui::button(text(PortableText::DenyOrEnd))) host::stop_request(tab);
}

void draw_portable_tab(DesktopApp& app) {
  host::PortableTabState& tab = app.portable_tab();
  ui::screen_header(text(PortableText::HostTitle), text(PortableText::HostIntro));
  const core::mesh_worker::MeshStatus* status = app.mesh_status();
  // Only the notice shows until the enrollment is usable, and status->peer is read below only
  // after this check passes.
  if (!host::host_enrollment_usable(status)) {
    ui::tone_card(ui::Tone::Info, text(PortableText::PairFirstNotice));
    return;
  }
  if (!tab.message.empty()) ui::tone_card(ui::Tone::Info, tab.message);

  // No worker means the enable form; a running worker means the address line, the disable button
  // and both cards.
  if (!tab.worker) {
    ui::labelled_text_field(text(PortableText::AddressLabel), tab.address);
    notice(PortableText::SameNetworkNotice);
    port_input(tab);
    if (ui::button(text(PortableText::EnableHost))) {
      host::enable_portable_host(tab, status->peer, app.portable_host());
    }
    return;
  }

  ui::label(std::string(text(PortableText::HostActiveAt)) + " " + tab.address + ":" +
            std::to_string(tab.port));
  notice(PortableText::KeepOpenNotice);
  if (ui::button(text(PortableText::DisableHost))) {
    host::stop_portable_host(tab);
    // Returning right after the stop keeps the cards from being drawn for a host stopped in this
    // frame.
    return;
  }
  ui::add_space(kCardGap);
  create_console_frame(tab, app.portable_host());
  ui::add_space(kCardGap);
  access_request_frame(tab);
}

}  // namespace j4::app
