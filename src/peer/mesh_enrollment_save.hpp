#pragma once
// Saving and clearing the mesh enrollment: the peer credential in the
// credential store, the mesh_peer row and its grants in the database, and the
// worker's state, kept in step.

#include "core/mesh_worker/enroll_settlement.hpp"
#include "core/mesh_worker/mesh_enrollment.hpp"
#include "peer/mesh_worker_state.hpp"

namespace j4::peer {

// Saves `enrollment`; true when it was saved.
//
// A pairing that refuse_pairing refuses against the peer id the worker holds
// (a blank peer id, a text that is no peer credential, one of another peer
// id, or a new peer id without a credential) is reported by log_mesh_failure
// with pairing_refusal_context, and nothing is stored or deleted.
//
// The peer id is trimmed; a non-blank credential is stored under it. The
// mesh_peer row is then written in one write-locked transaction: texts
// trimmed, this host's OS, kind desktop, profile open or capture_only, paired;
// the lease columns and grant rows are kept for the peer id already stored
// and reset for another. With `settlement` (an Enroll), the
// commit happens only if the activation has not abandoned it.
//
// When the row cannot be written (or the enrollment was abandoned), the
// transaction is rolled back and the credential store is put back: the entry
// of a peer the worker already holds gets its old value again, the entries of
// another peer are deleted. A failure is reported by log_mesh_failure with
// kStoreCredentialContext or kSaveEnrollmentContext; an abandoned enrollment
// only logs a warning. The state is then unchanged.
//
// Once saved: the previous stored peer's credential and link key are deleted
// when the peer id changed (a failure there only logs a warning); the policy
// in memory is dropped for another peer, and narrowed to a capture_only
// profile for the same peer saved as capture_only; the new peer and slots
// replace the old ones, last_error is cleared and "mesh_enrollment_saved" is
// logged.
bool save_mesh_enrollment(MeshWorkerState& state,
                          const core::mesh_worker::MeshEnrollment& enrollment,
                          core::mesh_worker::EnrollSettlement* settlement = nullptr);

// Deletes the peer's credential, then its link key, then in one transaction
// the grant rows and the mesh_peer row, and resets the state to the template
// peer without policy, refused signals or last error, at 60 s. Stops at the
// first failure, reported by log_mesh_failure (kRemoveCredentialContext or
// kClearEnrollmentContext), with the rows and the state as they were.
void clear_mesh_enrollment(MeshWorkerState& state);

}  // namespace j4::peer
