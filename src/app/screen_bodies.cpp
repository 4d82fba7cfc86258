#include "app/screen_bodies.hpp"

#include <vector>

#include "app/ui_text.hpp"
#include "core/util/local_time.hpp"
#include "portable/portable_text.hpp"
#include "release/app_dirs.hpp"
#include "theme/fonts.hpp"
#include "theme/frames.hpp"
#include "theme/labels.hpp"

namespace j4::app {
namespace {

using portable::PortableText;
using theme::TextStyle;

theme::LabelStyle label_style(TextStyle style, bool wrap) {
  theme::LabelStyle label;
  label.style = style;
  label.wrap = wrap;
  return label;
}

void small(std::string_view text) { theme::label(text, label_style(TextStyle::Small, true)); }
void wrapped(std::string_view text) { theme::label(text, label_style(TextStyle::Body, true)); }

// Welcome texts until the sign-in flow is built.
void draw_account() {
  theme::screen_header(ui_text(UiTextKey::WelcomeTitle));
  wrapped(ui_text(UiTextKey::SignInIntro));
}

void draw_notification_rows(std::vector<core::store::TrackedNotification> rows) {
  for (const auto& row : rows) {
    theme::surface_frame(
        [&] {
          theme::label(row.app_label);
          wrapped(row.title);
          small(core::format_local_time(row.posted_at_ms));
        },
        theme::FrameWidth::Fill);
    theme::add_space(8);
  }
}

void draw_delivery_rows(std::vector<core::store::IngestLogEntry> rows) {
  for (const auto& row : rows) {
    theme::surface_frame(
        [&] {
          theme::label(row.source_app);
          small(row.title);
          small(core::format_local_time(row.at_ms));
        },
        theme::FrameWidth::Fill);
    theme::add_space(8);
  }
}

void draw_portable_tab(const DesktopApp& app) {
  theme::screen_header(portable::portable_text(PortableText::HostTitle),
                       portable::portable_text(PortableText::HostIntro));
  if (!portable_host_ready(app.mesh_status())) {
    theme::tone_card(theme::Tone::Info, portable::portable_text(PortableText::PairFirstNotice));
  }
}

}  // namespace

bool portable_host_ready(const peer::MeshStatus* status) {
  return status != nullptr && status->peer.active && status->peer.paired &&
         status->peer.profile == core::mesh::IsolationProfile::Open;
}

void draw_diagnostics_section() {
  theme::label(ui_text(UiTextKey::DiagnosticsHeading), label_style(TextStyle::Heading, false));
  wrapped(ui_text(UiTextKey::DiagnosticsNote));
  if (auto logs = release::logs_dir()) small(logs->string());
}

void draw_screen_body(DesktopApp& app, ScreenBody body) {
  switch (body) {
    case ScreenBody::Account:
      draw_account();
      return;
    // Copies, so that nothing this frame does can change the rows being drawn.
    case ScreenBody::NotificationList:
      draw_notification_rows(app.history().notifications);
      return;
    case ScreenBody::DeliveryList:
      draw_delivery_rows(app.history().deliveries);
      return;
    case ScreenBody::MeshStatusView:
      theme::screen_header("J4 Mesh");
      return;
    case ScreenBody::RelayStateView:
      theme::screen_header("J4 AI Relay");
      return;
    case ScreenBody::SystemSections:
      return;
    case ScreenBody::PortableTab:
      draw_portable_tab(app);
      return;
  }
}

}  // namespace j4::app
