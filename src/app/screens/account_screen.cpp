#include "app/screens/account_screen.hpp"

#include <imgui.h>

#include <optional>
#include <string>

#include "account/account_link.hpp"
#include "account/account_screen_view.hpp"
#include "app/desktop_app.hpp"
#include "app/screens/diagnostics_section.hpp"
#include "app/status_line_view.hpp"
#include "app/ui_text.hpp"
#include "release/release_identity.hpp"
#include "ui/controls.hpp"
#include "ui/drop_down.hpp"
#include "ui/labels.hpp"
#include "ui/spinner.hpp"
#include "ui/theme_mode.hpp"

namespace j4::app {
namespace {

namespace event = account::account_event;
using account::AccountPanel;
using account::AccountScreenView;
using Key = UiTextKey;

constexpr float kBlockGap = 12.0f;

void text(Key key) { ui::wrapped_label(ui_text(key)); }

void heading(Key key) {
  ui::LabelStyle style;
  style.style = ui::TextStyle::Heading;
  ui::label(ui_text(key), style);
}

void draw_linked(const AccountScreenView& view, std::optional<account::AccountEvent>& clicked) {
  heading(Key::NavAccount);
  text(Key::LinkedNotice);
  ui::label(view.peer_label);
  ui::label(view.space_label);
  if (ui::button(ui_text(Key::UnlinkButton))) clicked = event::Unlink{};
}

// A spinner with the waiting text beside it.
void waiting(Key key) {
  ui::spinner();
  ImGui::SameLine();
  text(key);
}

void draw_space_choice(const AccountScreenView& view, std::string& computer_name, bool mesh_running,
                       std::optional<account::AccountEvent>& clicked) {
  text(Key::ChooseSpaceHeading);
  if (view.no_space) text(Key::NoEligibleSpace);
  if (auto chosen =
          ui::drop_down("space", view.selected_name, view.space_names, view.selected_index)) {
    clicked = event::ChooseSpace{*chosen};
  }
  ui::add_space(8);
  ui::labelled_text_field(ui_text(Key::ComputerNameLabel), computer_name);
  text(Key::LinkWithoutSharingNotice);
  if (ui::button(ui_text(Key::LinkComputerButton), {.enabled = view.link_enabled})) {
    clicked = event::Link{mesh_running};
  }
  ImGui::SameLine();
  if (ui::button(ui_text(Key::SignInOtherAccount))) clicked = event::OtherAccount{};
}

void draw_link(const AccountScreenView& view, std::string& computer_name, bool mesh_running,
               std::optional<account::AccountEvent>& clicked) {
  heading(Key::WelcomeTitle);
  text(Key::SignInIntro);
  ui::add_space(8);
  if (view.show_failure) {
    ui::LabelStyle danger;
    danger.color = ui::current_palette()[ui::Role::Danger];
    danger.wrap = true;
    ui::label(ui_text(Key::SignInFailed), danger);
  }
  switch (view.panel) {
    case AccountPanel::SigningIn:
      waiting(Key::SignInPending);
      if (ui::button(ui_text(Key::Cancel))) clicked = event::Cancel{};
      break;
    case AccountPanel::Activating:
      waiting(Key::SavingCredentials);
      break;
    case AccountPanel::Enrolled:
      waiting(Key::SavingCredentials);
      if (ui::button(ui_text(Key::TryAgain))) clicked = event::TryAgain{};
      break;
    case AccountPanel::ChoosingSpace:
      draw_space_choice(view, computer_name, mesh_running, clicked);
      break;
    case AccountPanel::SignInButton:
    case AccountPanel::Linked:
      if (ui::button(ui_text(Key::SignInButton))) clicked = event::SignIn{};
      break;
  }
}

void draw_installation(const std::optional<std::string>& published) {
  heading(Key::AboutHeading);
  const auto& identity = release::release_identity();
  ui::label(std::string(ui_text(Key::InstalledVersionLabel)) + " " +
            std::string(identity.build_version) + " (" + std::string(identity.channel) + ")");
  switch (account::published_line(published)) {
    case account::PublishedLine::Unknown:
      text(Key::PublishedUnknown);
      break;
    case account::PublishedLine::Newer:
      ui::label(std::string(ui_text(Key::PublishedNewerLabel)) + " " + *published);
      break;
    case account::PublishedLine::Same:
      ui::label(std::string(ui_text(Key::PublishedSameLabel)) + " " + *published);
      break;
  }
  text(Key::NeverUpdatesNotice);
}

}  // namespace

void account_screen(DesktopApp& app) {
  account::AccountLinkState& state = app.account_link();
  const core::mesh_worker::MeshStatus* status = app.mesh_status();
  // The linked view depends on the mesh status alone; otherwise a thread's
  // outcome, at most one per frame, moves the state on first.
  if (!account::is_linked(status)) account::take_account_outcome(state);
  const AccountScreenView view = account::account_screen_view(state, status);

  std::optional<account::AccountEvent> clicked;
  if (view.panel == AccountPanel::Linked) {
    draw_linked(view, clicked);
  } else {
    draw_link(view, state.computer_name, app.mesh_running(), clicked);
  }
  if (clicked) app.account_event(std::move(*clicked));

  ui::add_space(kBlockGap);
  draw_status_card(app.status());
  ImGui::Separator();
  draw_diagnostics_section(app.diagnostics());
  ImGui::Separator();
  draw_installation(app.published_version());
}

}  // namespace j4::app
