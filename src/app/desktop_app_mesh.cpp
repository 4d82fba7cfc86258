// DesktopApp's handling of the Mesh screen's buttons.

#include <memory>
#include <string>
#include <string_view>

#include "app/desktop_app.hpp"

namespace j4::app {

namespace cmd = core::mesh_worker::mesh_command;

void DesktopApp::take_mesh_status(std::unique_ptr<core::mesh_worker::MeshStatus> status) {
  peer::fill_mesh_pairing_form(mesh_form_, *status);
  mesh_view_ = std::make_unique<peer::MeshScreenView>(peer::mesh_screen_view(*status));
  mesh_status_ = std::move(status);
}

void DesktopApp::save_mesh_pair() {
  // The credential is shown once by the service: a command the worker never
  // takes must not take it out of the form.
  std::string typed_credential = mesh_form_.credential;
  // Without a status nothing is known to be held: a new id needs its credential.
  auto taken = peer::take_mesh_enrollment(
      mesh_form_, mesh_status_ ? std::string_view(mesh_status_->peer.peer_id) : std::string_view());
  if (!taken) {
    set_status(status_, ui::Tone::Danger, peer::pairing_refusal_text(taken.error()));
    return;
  }
  auto enrollment = std::make_unique<core::mesh_worker::MeshEnrollment>(std::move(*taken));
  if (!mesh_ || !mesh_->send(cmd::SavePair{std::move(enrollment)})) {
    mesh_form_.credential = std::move(typed_credential);
    set_status(status_, ui::Tone::Danger, peer::kPairNotSavedText);
    return;
  }
  set_status(status_, ui::Tone::Success, peer::kPairSentText);
}

bool DesktopApp::unpair_mesh() {
  // A worker that is gone (or never ran) removes nothing: the form stays.
  if (!mesh_ || !mesh_->send(cmd::Unpair{})) return false;
  peer::clear_mesh_pairing_form(mesh_form_);
  return true;
}

void DesktopApp::remove_mesh_pair() {
  if (unpair_mesh()) {
    set_status(status_, ui::Tone::Success, peer::kPairRemovedText);
  } else {
    set_status(status_, ui::Tone::Danger, peer::kPairNotRemovedText);
  }
}

void DesktopApp::sync_mesh_now() {
  if (mesh_) mesh_->send(cmd::SyncNow{});
}

}  // namespace j4::app
