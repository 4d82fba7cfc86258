/*
 * Builds, fills, converts and resets the manual pairing form. Filling happens once per form.
 * Taking the form yields an enrollment only when refuse_pairing accepts the typed peer id and
 * credential. Clearing keeps the filled flag.
 */
#include "peer/mesh_pairing_form.hpp"

#include <utility>

#include "release/service_url.hpp"

namespace j4::peer {

MeshPairingForm init_mesh_pairing_form() {
  MeshPairingForm form;
  form.base_url = release::default_service_url("", release::Service::Mesh);
  return form;
}

void fill_mesh_pairing_form(MeshPairingForm& form, const core::mesh_worker::MeshStatus& status) {
  // Once filled, later statuses leave whatever the user typed untouched.
  if (form.filled) return;
  const auto& peer = status.peer;
  form.base_url = release::default_service_url(peer.base_url, release::Service::Mesh);
  form.peer_id = peer.peer_id;
  form.label = peer.label;
  form.space_label = peer.space_label;
  form.credential.clear();
  form.open = peer.profile == core::mesh::IsolationProfile::Open;
  form.active = peer.active;
  form.filled = true;
}

std::expected<core::mesh_worker::MeshEnrollment, PairingRefusal> take_mesh_enrollment(
    MeshPairingForm& form, std::string_view held_peer_id) {
  if (auto refusal = refuse_pairing(form.peer_id, form.credential, held_peer_id)) {
    return std::unexpected(*refusal);
  }
  core::mesh_worker::MeshEnrollment enrollment;
  enrollment.base_url = form.base_url;
  enrollment.peer_id = form.peer_id;
  enrollment.label = form.label;
  enrollment.space_label = form.space_label;
  // The exchange runs only after the refusal check has passed, so a refused pairing returns above
  // and the typed credential stays in the form.
  enrollment.token = std::exchange(form.credential, std::string());
  enrollment.open = form.open;
  enrollment.active = form.active;
  return enrollment;
}

void clear_mesh_pairing_form(MeshPairingForm& form) {
  const bool filled = form.filled;
  // Restoring filled after the reset keeps later statuses from refilling the blank form.
  form = init_mesh_pairing_form();
  form.filled = filled;
}

}  // namespace j4::peer
