/*
 * Saves or clears the mesh enrollment, held as one mesh_peer row with id 1 plus a credential and
 * link key in secret slots. save_mesh_enrollment first writes the token, then upserts the row
 * inside one immediate transaction. If the rows fail, it puts the credentials back. Only after the
 * commit does it drop the replaced peer's credentials and update the in-memory MeshWorkerState.
 * clear_mesh_enrollment removes the credentials first, then the grants and peer rows, and resets
 * the state only after both have succeeded.
 */
#include "peer/mesh_enrollment_save.hpp"

#include <optional>
#include <string>

#include "core/log/log.hpp"
#include "core/mesh_worker/mesh_runtime.hpp"
#include "core/store/transaction.hpp"
#include "core/util/host_os.hpp"
#include "core/util/text.hpp"
#include "peer/mesh_sync_rules.hpp"
#include "peer/mesh_worker_report.hpp"
#include "peer/pairing_credential.hpp"

namespace j4::peer {
namespace {

namespace mw = core::mesh_worker;
using core::mesh::IsolationProfile;
using core::store::Transaction;
using core::store::TransactionMode;

// Text fields are trimmed. Kind and OS come from this host, not from the enrollment. The open flag
// picks between the Open and CaptureOnly profiles, and paired is always true.
core::store::MeshPeer peer_of(const mw::MeshEnrollment& enrollment, std::string peer_id) {
  core::store::MeshPeer peer;
  peer.base_url = std::string(core::trim(enrollment.base_url));
  peer.peer_id = std::move(peer_id);
  peer.label = std::string(core::trim(enrollment.label));
  peer.kind = core::store::PeerKind::Desktop;
  peer.os = std::string(core::host_os_name());
  peer.space_label = std::string(core::trim(enrollment.space_label));
  peer.profile = enrollment.open ? IsolationProfile::Open : IsolationProfile::CaptureOnly;
  peer.active = enrollment.active;
  peer.paired = true;
  return peer;
}

// The peer id of the stored row; nothing without a row.
core::Result<std::optional<std::string>> stored_peer_id(core::store::Connection& connection) {
  // Only the row with id 1 exists. When step finds no row the result is an empty optional, which
  // is different from a row holding an empty peer_id.
  auto query = connection.prepare("SELECT peer_id FROM mesh_peer WHERE id = 1");
  if (!query) return std::unexpected(std::move(query.error()));
  auto row = query->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::optional<std::string>();
  auto id = query->column_text(0);
  if (!id) return std::unexpected(std::move(id.error()));
  return std::optional<std::string>(std::move(*id));
}

core::Status upsert_peer(core::store::Connection& connection, const core::store::MeshPeer& peer,
                         bool keep_lease) {
  // ?10 is keep_lease. For the same stored peer, policy_version and the lease columns keep their
  // values; for a new peer they go back to 0. A fresh insert always starts them at 0.
  auto upsert = connection.prepare(
      "INSERT INTO mesh_peer (id, base_url, peer_id, label, kind, os, space_label, profile, "
      "active, paired, policy_version, lease_expires_at_ms, has_lease) "
      "VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 0, 0, 0) "
      "ON CONFLICT (id) DO UPDATE SET base_url = excluded.base_url, peer_id = excluded.peer_id, "
      "label = excluded.label, kind = excluded.kind, os = excluded.os, "
      "space_label = excluded.space_label, profile = excluded.profile, active = excluded.active, "
      "paired = excluded.paired, "
      "policy_version = CASE WHEN ?10 THEN policy_version ELSE 0 END, "
      "lease_expires_at_ms = CASE WHEN ?10 THEN lease_expires_at_ms ELSE 0 END, "
      "has_lease = CASE WHEN ?10 THEN has_lease ELSE 0 END");
  if (!upsert) return std::unexpected(std::move(upsert.error()));
  // Every bind is evaluated inside the initializer list, and first_failure hands back the first
  // one that failed.
  auto bound = core::store::first_failure(
      {upsert->bind_text(1, peer.base_url), upsert->bind_text(2, peer.peer_id),
       upsert->bind_text(3, peer.label),
       upsert->bind_text(4, core::store::peer_kind_name(peer.kind)), upsert->bind_text(5, peer.os),
       upsert->bind_text(6, peer.space_label),
       upsert->bind_text(7, core::mesh::isolation_profile_name(peer.profile)),
       upsert->bind_flag(8, peer.active), upsert->bind_flag(9, peer.paired),
       upsert->bind_flag(10, keep_lease)});
  if (!bound) return bound;
  return upsert->run();
}

// Deletes a peer's credential, then, if that worked, its link key.
core::Status remove_peer_entries(const core::secret::MeshSecretSlots& slots) {
  if (auto token = slots.token->remove(); !token) return token;
  return slots.key->remove();
}

// What the credential store held before a save touched it, to put it back.
struct CredentialUndo {
  bool stored = false;                  // the save wrote the entry
  std::optional<std::string> previous;  // its value before
};

}  // namespace

bool save_mesh_enrollment(MeshWorkerState& state, const mw::MeshEnrollment& enrollment,
                          mw::EnrollSettlement* settlement) {
  // Refused before anything is stored or deleted.
  if (auto refusal = refuse_pairing(enrollment.peer_id, enrollment.token, state.peer.peer_id)) {
    log_mesh_failure(state, pairing_refusal_context(*refusal),
                     core::Error::code(std::string(pairing_refusal_code(*refusal))));
    return false;
  }
  std::string peer_id(core::trim(enrollment.peer_id));
  auto slots = mesh_slots_for(state, peer_id);
  // Compared against the peer held in memory, not the stored row, which write_rows checks
  // separately.
  const bool same_as_held = peer_id == state.peer.peer_id;

  CredentialUndo undo;
  // With a blank token nothing is written, undo.stored stays false, and the existing credential
  // remains.
  if (!core::is_blank(enrollment.token)) {
    // The old value is kept only for the same peer. For a new peer, put_back removes both of the
    // new slots' entries instead.
    if (same_as_held) undo.previous = slots.token->get();
    if (auto set = slots.token->set(enrollment.token); !set) {
      log_mesh_failure(state, kStoreCredentialContext, set.error());
      return false;
    }
    undo.stored = true;
  }
  // For a new peer, this deletes its token and key. For the same peer, it restores the previous
  // token, or removes the token if there was none before. If no token was written, it touches
  // nothing.
  auto put_back = [&] {
    if (!same_as_held) {
      (void)remove_peer_entries(slots);
    } else if (undo.stored) {
      (void)(undo.previous ? slots.token->set(*undo.previous) : slots.token->remove());
    }
  };

  core::store::MeshPeer peer = peer_of(enrollment, peer_id);
  std::optional<std::string> replaced_id;
  auto write_rows = [&]() -> core::Status {
    auto& connection = state.store.connection();
    // Immediate mode makes the read of the stored peer id and the writes that follow run inside
    // one write transaction.
    auto transaction = Transaction::begin(connection, TransactionMode::Immediate);
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    auto stored = stored_peer_id(connection);
    if (!stored) return std::unexpected(std::move(stored.error()));
    const bool same_as_stored = *stored == peer_id;
    // Also taken when there is no row. In that case replaced_id becomes an empty optional, so no
    // credentials are removed after the commit.
    if (!same_as_stored) {
      if (auto cleared = connection.exec("DELETE FROM mesh_grants"); !cleared) return cleared;
      replaced_id = *stored;
    }
    if (auto upserted = upsert_peer(connection, peer, same_as_stored); !upserted) return upserted;
    // A settlement that refuses to commit turns into the enrollment_abandoned error, so commit is
    // never reached and put_back undoes the credentials.
    if (settlement != nullptr && !settlement->begin_commit()) {
      return core::fail_code("enrollment_abandoned");
    }
    return transaction->commit();
  };
  if (auto written = write_rows(); !written) {
    put_back();
    // An abandoned enrollment is only logged as a warning. Unlike other failures, it does not go
    // through log_mesh_failure.
    if (written.error().code_text() == "enrollment_abandoned") {
      log::warn(mw::kMeshRuntimeLogTarget, "enrollment arrived after its deadline; not saved");
    } else {
      log_mesh_failure(state, kSaveEnrollmentContext, written.error());
    }
    return false;
  }

  // Uninstall finds entries only through the stored row: the replaced peer's
  // would stay forever. They go once the new peer's rows are committed; a new
  // peer id was refused above unless its credential came with it and was
  // stored.
  if (replaced_id && !replaced_id->empty()) {
    if (auto removed = remove_peer_entries(mesh_slots_for(state, *replaced_id)); !removed) {
      log::warn(mw::kMeshRuntimeLogTarget, "the replaced peer's credentials stay: {}",
                removed.error().display());
    }
  }
  // A new peer drops the policy. The same peer keeps its policy and takes the new profile only
  // when that profile is not Open.
  if (!same_as_held) {
    state.policy.reset();
  } else if (state.policy && peer.profile != IsolationProfile::Open) {
    state.policy->profile = peer.profile;
  }
  // The in-memory state changes only after the rows are committed, so a failed save leaves it as
  // it was.
  state.peer = std::move(peer);
  state.slots = std::move(slots);
  state.last_error.reset();
  log::info("j4_diagnostics", "mesh_enrollment_saved");
  return true;
}

void clear_mesh_enrollment(MeshWorkerState& state) {
  // If removing the credentials fails, the rows are kept, so the stored row still leads to the
  // credential entries that remain.
  if (auto removed = remove_peer_entries(state.slots); !removed) {
    log_mesh_failure(state, kRemoveCredentialContext, removed.error());
    return;
  }
  auto delete_rows = [&]() -> core::Status {
    auto& connection = state.store.connection();
    auto transaction = Transaction::begin(connection, TransactionMode::Immediate);
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    // Grants and the peer row are deleted in the same transaction, so either both go or neither
    // does.
    if (auto deleted = connection.exec("DELETE FROM mesh_grants; DELETE FROM mesh_peer");
        !deleted) {
      return deleted;
    }
    return transaction->commit();
  };
  if (auto deleted = delete_rows(); !deleted) {
    log_mesh_failure(state, kClearEnrollmentContext, deleted.error());
    return;
  }
  // The state returns to its defaults only once both the credentials and the rows are gone.
  state.peer = core::store::default_mesh_peer();
  state.policy.reset();
  state.refused_signals.clear();
  state.refused_signals_omitted = 0;
  state.last_error.reset();
  state.sync_interval = kDefaultSyncInterval;
}

}  // namespace j4::peer
