#include "app/screens/portable_screen.hpp"

#include <string>

#include "portable/portable_text.hpp"
#include "theme/controls.hpp"
#include "theme/frames.hpp"
#include "theme/labels.hpp"

namespace j4::app {
namespace {

using portable::PortableText;

constexpr float kCardGap = 12.0f;

std::string_view text(PortableText id) { return portable::portable_text(id); }

void notice(PortableText id) { theme::wrapped_label(text(id)); }

void create_console_frame(host::PortableTabState& tab, const host::PortableHostServices& services) {
  theme::surface_frame([&] { create_console_card(tab, services); }, theme::FrameWidth::Fill);
}

void access_request_frame(host::PortableTabState& tab) {
  theme::surface_frame([&] { access_request_card(tab); }, theme::FrameWidth::Fill);
}

}  // namespace

void port_input(host::PortableTabState& tab) {
  int value = tab.port;
  if (theme::labelled_number_field(text(PortableText::PortLabel), value, 0.25f, 1024, 65535)) {
    tab.port = host::port_from_field(value);
  }
}

void create_console_card(host::PortableTabState& tab, const host::PortableHostServices& services) {
  theme::screen_header(text(PortableText::CreateConsoleHeading));
  if (theme::button(text(PortableText::RefreshDrives)) && services.drives) {
    host::refresh_drives(tab, *services.drives);
  }
  for (std::size_t i = 0; i < tab.drives.size(); ++i) {
    // Each row its own id: two drives may show the same root.
    const std::string row = tab.drives[i].root + "##drive-" + std::to_string(i);
    if (theme::selectable_button(row, i == tab.selected_drive)) tab.selected_drive = i;
  }
  theme::labelled_text_field(text(PortableText::ConsoleNameLabel), tab.console_name);
  notice(PortableText::CreateConsoleNotice);
  if (theme::button(text(PortableText::CreateConsoleButton),
                    {.enabled = host::can_create_console(tab)})) {
    host::create_console(tab, services.console_program);
  }
}

void access_request_card(host::PortableTabState& tab) {
  theme::screen_header(text(PortableText::AccessRequestsHeading));
  const host::AccessCard card = host::access_card(tab);
  switch (card) {
    case host::AccessCard::Pending:
      theme::wrapped_label(host::requesting_device_text(tab));
      theme::checkbox(text(PortableText::AllowConsoleHear), tab.allow_hear);
      theme::checkbox(text(PortableText::AllowConsolePlay), tab.allow_play);
      if (theme::button(text(PortableText::GenerateCode), {.enabled = host::can_approve(tab)})) {
        host::approve_request(tab);
      }
      break;
    case host::AccessCard::Approved:
      notice(PortableText::EnterCodeNotice);
      if (!tab.access_code.empty()) {
        theme::LabelStyle code_style;
        code_style.style = theme::TextStyle::Monospace;
        theme::label(tab.access_code, code_style);
      }
      break;
    case host::AccessCard::Active:
      theme::label(host::authorized_mode_text(tab));
      theme::label(tab.link_status);
      break;
    case host::AccessCard::NoRequest:
      theme::label(text(PortableText::NoPendingRequests));
      return;
  }
  if (theme::button(text(PortableText::DenyOrEnd))) host::stop_request(tab);
}

void draw_portable_tab(DesktopApp& app) {
  host::PortableTabState& tab = app.portable_tab();
  theme::screen_header(text(PortableText::HostTitle), text(PortableText::HostIntro));
  const core::mesh_worker::MeshStatus* status = app.mesh_status();
  if (!host::host_enrollment_usable(status)) {
    theme::tone_card(theme::Tone::Info, text(PortableText::PairFirstNotice));
    return;
  }
  if (!tab.message.empty()) theme::tone_card(theme::Tone::Info, tab.message);

  if (!tab.worker) {
    theme::labelled_text_field(text(PortableText::AddressLabel), tab.address);
    notice(PortableText::SameNetworkNotice);
    port_input(tab);
    if (theme::button(text(PortableText::EnableHost))) {
      host::enable_portable_host(tab, status->peer, app.portable_host());
    }
    return;
  }

  theme::label(std::string(text(PortableText::HostActiveAt)) + " " + tab.address + ":" +
               std::to_string(tab.port));
  notice(PortableText::KeepOpenNotice);
  if (theme::button(text(PortableText::DisableHost))) {
    host::stop_portable_host(tab);
    return;
  }
  theme::add_space(kCardGap);
  create_console_frame(tab, app.portable_host());
  theme::add_space(kCardGap);
  access_request_frame(tab);
}

}  // namespace j4::app
