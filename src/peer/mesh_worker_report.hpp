#pragma once
// How the mesh worker tells the UI what it knows and what went wrong.

#include <string_view>

#include "core/util/error.hpp"
#include "peer/mesh_worker_state.hpp"

namespace j4::peer {

// The fixed contexts of the worker's failures, shown with a full stop.
inline constexpr std::string_view kStoreCredentialContext =
    "não foi possível guardar a credencial no cofre do sistema";
inline constexpr std::string_view kSaveEnrollmentContext =
    "não foi possível salvar o pareamento da malha";
inline constexpr std::string_view kRemoveCredentialContext =
    "não foi possível remover a credencial do cofre";
inline constexpr std::string_view kClearEnrollmentContext =
    "não foi possível limpar o pareamento da malha";
inline constexpr std::string_view kStorePolicyContext =
    "não foi possível guardar a política recebida";
inline constexpr std::string_view kDiscardPolicyContext =
    "não foi possível descartar a política antiga";

// The status text of every snapshot: no direct link exists in this version.
inline constexpr std::string_view kDirectLinkStatus = "direct_link_unavailable";

// A snapshot of the state: copies of the peer, the policy and the sync
// fields, the clipboard probe run now, and whether the credential slot holds
// an entry (read and dropped at once).
core::mesh_worker::MeshStatus mesh_status_of(MeshWorkerState& state);

// Sends the UI a new snapshot; a UI that is gone is ignored.
void publish_mesh_status(MeshWorkerState& state);

// Logs "<context>: <error with its chain>" at error level (target
// j4_workspace_suite::mesh_runtime) and sends the UI "<context>." as a Failure.
void log_mesh_failure(MeshWorkerState& state, std::string_view context, const core::Error& error);

}  // namespace j4::peer
