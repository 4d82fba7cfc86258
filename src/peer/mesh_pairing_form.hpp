#pragma once
// The Mesh screen's manual pairing form, held by the application object and
// edited on the UI thread only, and what its buttons turn it into.

#include <expected>
#include <string>
#include <string_view>

#include "core/mesh_worker/mesh_enrollment.hpp"
#include "core/mesh_worker/mesh_messages.hpp"
#include "peer/pairing_credential.hpp"

namespace j4::peer {

// The status line after "Salvar par" and "Remover par" (success tone).
inline constexpr std::string_view kPairSentText = "Pareamento da malha enviado ao serviço.";
inline constexpr std::string_view kPairRemovedText = "Par removido desta máquina.";
// The status line after "Remover par" when the worker did not take the
// command (danger tone).
inline constexpr std::string_view kPairNotRemovedText =
    "O laço da malha não está rodando: nada foi removido desta máquina.";
// The status line after "Salvar par" when the worker did not take the command
// (danger tone); the form keeps what was typed, the credential included.
inline constexpr std::string_view kPairNotSavedText =
    "O laço da malha não está rodando: o par não foi salvo.";

struct MeshPairingForm {
  std::string base_url;
  std::string peer_id;
  std::string label;
  std::string space_label;
  std::string credential;  // shown masked
  bool open = false;
  bool active = false;
  // Set once the form was filled from the worker's first status; never cleared.
  bool filled = false;
};

// The mesh service's default address and every other field empty or false.
MeshPairingForm init_mesh_pairing_form();

// Fills the form from the first status the worker publishes: its peer's
// address (the default one when blank), peer id, label and Space label, open
// when its profile is "open", its active flag, an empty credential; then sets
// `filled`. A form already filled is left as the user typed it.
void fill_mesh_pairing_form(MeshPairingForm& form, const core::mesh_worker::MeshStatus& status);

// "Salvar par": the form as typed (nothing trimmed here) as an enrollment; the
// credential moves into it and the form's field is left empty. When
// refuse_pairing refuses the typed peer id and credential, `held_peer_id`
// being the peer id of the worker's last status (empty without one), that
// refusal, and the form keeps everything typed.
std::expected<core::mesh_worker::MeshEnrollment, PairingRefusal> take_mesh_enrollment(
    MeshPairingForm& form, std::string_view held_peer_id);

// "Remover par": a blank form that keeps `filled`, so that later statuses do
// not fill it again.
void clear_mesh_pairing_form(MeshPairingForm& form);

}  // namespace j4::peer
