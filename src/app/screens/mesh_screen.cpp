/*
 * Draws the Mesh screen from what DesktopApp holds. It uses the view built when the latest worker
 * status arrived, plus a lease view computed afresh each frame from that status's policy and the
 * clock. The sections appear in fixed order: overview, grants, clipboard, devices, pairing form
 * and undelivered. The pairing form edits app.mesh_form() in place and only notes which buttons
 * were pressed. The app's save, remove and sync calls run once the form's card is drawn.
 */
#include "app/screens/mesh_screen.hpp"

#include <imgui.h>

#include "app/desktop_app.hpp"
#include "core/util/clock.hpp"
#include "peer/mesh_screen_view.hpp"
#include "ui/controls.hpp"
#include "ui/frames.hpp"
#include "ui/labels.hpp"
#include "ui/text_lines.hpp"

namespace j4::app {
namespace {

namespace mesh_text = peer::mesh_text;
using ui::FrameWidth;

constexpr float kSectionGap = 12.0f;
// The lines of the texts the mesh service names (an error it answered with,
// the ids of refused signals): cut to these however long they are.
constexpr std::size_t kServiceErrorLines = 4;
constexpr std::size_t kRefusedSignalLines = 2;

// Small text: 13 points, wrapped at the card's edge.
void small(std::string_view line) { ui::wrapped_label(line, ui::TextStyle::Button); }

// Each section body is a full-width surface frame.
void card(const std::function<void()>& content) { ui::surface_frame(content, FrameWidth::Fill); }

// The overview card shows the pairing chip with the profile beside it, then only the lines the
// view holds. The policy line and the expired card come from this frame's lease view.
void draw_overview(const peer::MeshOverview& o, const peer::MeshLeaseView& lease) {
  ui::screen_header(mesh_text::kTitle, mesh_text::kSubtitle);
  card([&] {
    ui::tone_frame(o.pairing.tone, o.pairing.text);
    ImGui::SameLine();
    ui::LabelStyle profile_style;
    profile_style.style = ui::TextStyle::Button;
    ui::label(o.profile, profile_style);
    if (o.peer_line) ui::label(*o.peer_line);
    if (o.space_line) ui::label(*o.space_line);
    if (o.no_policy_line) small(*o.no_policy_line);
    if (lease.policy_line) ui::label(*lease.policy_line);
    if (o.degraded_line) small(*o.degraded_line);
    if (lease.expired_card) ui::tone_card(lease.expired_card->tone, lease.expired_card->text);
    ui::label(o.next_sync_line);
    if (o.last_sync_line) ui::label(*o.last_sync_line);
    if (o.last_error_card) {
      ui::tone_card(o.last_error_card->tone, o.last_error_card->text, kServiceErrorLines);
    }
    // Each refused signal id is cut to kRefusedSignalLines however long it is. The count of
    // refusals left unnamed follows on a line of its own.
    for (const auto& line : o.refused_lines) {
      ui::clipped_label(line, ui::LabelStyle{}, kRefusedSignalLines);
    }
    if (o.omitted_refusals_line) ui::wrapped_label(*o.omitted_refusals_line);
  });
}

// Grants come from the lease view, not the stored view, so they change as the lease runs out. Each
// capability gets one row with its send and receive chips.
void draw_grants(const peer::MeshLeaseView& view) {
  ui::screen_header(mesh_text::kGrantsTitle, mesh_text::kGrantsSubtitle);
  card([&] {
    for (const auto& row : view.grants) {
      ui::label(row.capability);
      ImGui::SameLine();
      ui::tone_frame(row.send.tone, row.send.text);
      ImGui::SameLine();
      ui::tone_frame(row.receive.tone, row.receive.text);
      if (row.note) small(*row.note);
    }
    if (view.no_grants_card) ui::tone_card(view.no_grants_card->tone, view.no_grants_card->text);
  });
}

void draw_mesh_pairing_form(DesktopApp& app) {
  ui::screen_header(mesh_text::kPairTitle, peer::mesh_pair_subtitle());
  peer::MeshPairingForm& form = app.mesh_form();
  // Presses are only noted inside the card. The app calls run after it, in the order save, remove,
  // sync.
  bool save = false, remove = false, sync = false;
  card([&] {
    ui::labelled_text_field(mesh_text::kUrlField, form.base_url);
    ui::labelled_text_field(mesh_text::kPeerIdField, form.peer_id);
    ui::labelled_text_field(mesh_text::kLabelField, form.label);
    ui::labelled_text_field(mesh_text::kSpaceField, form.space_label);
    ui::labelled_text_field(mesh_text::kCredentialField, form.credential, /*masked=*/true);
    small(mesh_text::kProfileCaption);
    // Both radio buttons drive the single form.open flag, with sealed meaning !open.
    if (ui::radio_button(mesh_text::kSealedOption, !form.open)) form.open = false;
    if (ui::radio_button(mesh_text::kOpenOption, form.open)) form.open = true;
    small(mesh_text::kSealedNote);
    ui::add_space(8);
    ui::checkbox(mesh_text::kActiveCheckbox, form.active);
    ui::add_space(8);
    save = ui::button(mesh_text::kSaveButton);
    ImGui::SameLine();
    remove = ui::button(mesh_text::kRemoveButton);
    ImGui::SameLine();
    sync = ui::button(mesh_text::kSyncButton);
  });
  if (save) app.save_mesh_pair();
  if (remove) app.remove_mesh_pair();
  if (sync) app.sync_mesh_now();
}

void draw_undelivered(const peer::MeshScreenView& view) {
  ui::screen_header(mesh_text::kUndeliveredTitle);
  card([&] {
    for (const auto& row : view.undelivered) {
      ui::tone_frame(ui::Tone::Neutral, row.capability);
      ImGui::SameLine();
      small(row.note);
    }
    if (view.direct_link_card) {
      ui::tone_card(view.direct_link_card->tone, view.direct_link_card->text);
      small(mesh_text::kDirectLinkNote);
    }
    small(mesh_text::kIsolationNote);
  });
}

}  // namespace

void mesh_screen(DesktopApp& app) {
  const core::mesh_worker::MeshStatus* status = app.mesh_status();
  const peer::MeshScreenView* held = app.mesh_view();
  // Without a status the central panel shows the not-running card instead.
  if (status == nullptr || held == nullptr) return;
  // Copies for this frame: a button below may change what the app holds. The
  // status's own view was built when it arrived; only the lease moves with
  // the clock.
  const peer::MeshScreenView view = *held;
  // The lease is judged against the current unix time in milliseconds, so its time left counts
  // down from frame to frame while the stored view stays fixed.
  const peer::MeshLeaseView lease = peer::mesh_lease_view(status->policy, core::now_unix_ms());

  draw_overview(view.overview, lease);
  ui::add_space(kSectionGap);
  draw_grants(lease);
  ui::add_space(kSectionGap);
  ui::screen_header(mesh_text::kClipboardTitle);
  ui::tone_card(view.clipboard_card.tone, view.clipboard_card.text);
  ui::add_space(kSectionGap);
  ui::screen_header(mesh_text::kDevicesTitle);
  card([] { small(mesh_text::kDevicesText); });
  ui::add_space(kSectionGap);
  draw_mesh_pairing_form(app);
  ui::add_space(kSectionGap);
  draw_undelivered(view);
}

}  // namespace j4::app
