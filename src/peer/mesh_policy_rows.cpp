/*
 * Reads and writes the mesh policy held in the lease columns of the mesh_peer row with id 1 and in
 * the mesh_grants table. load_mesh_policy reads the lease columns first and fetches both grant
 * scopes only when a lease is present. store_mesh_policy and discard_mesh_policy each rewrite the
 * grants and the lease columns inside one immediate transaction, and commit only as their last
 * step.
 */
#include "peer/mesh_policy_rows.hpp"

#include <bit>
#include <cstdint>
#include <span>
#include <utility>

#include "core/store/mesh_grants.hpp"
#include "core/store/transaction.hpp"

namespace j4::peer {
namespace {

using core::store::GrantScope;
using core::store::Transaction;
using core::store::TransactionMode;

// Prepares the statement once and reuses it for each grant, resetting it before rebinding. It
// stops at the first bind or run failure and returns that error, so rows inserted earlier are left
// to the caller's uncommitted transaction. A conflicting row is skipped instead of failing the
// batch.
core::Status insert_grants(core::store::Connection& connection, GrantScope scope,
                           std::span<const core::mesh::Grant> grants) {
  auto insert = connection.prepare(
      "INSERT OR IGNORE INTO mesh_grants (scope, capability, direction) VALUES (?1, ?2, ?3)");
  if (!insert) return std::unexpected(std::move(insert.error()));
  for (const auto& grant : grants) {
    insert->reset();
    // All three binds are evaluated as list elements, and first_failure then returns the first
    // error among them.
    auto bound = core::store::first_failure(
        {insert->bind_text(1, core::store::grant_scope_name(scope)),
         insert->bind_text(2, core::mesh::capability_name(grant.capability)),
         insert->bind_text(3, core::mesh::direction_name(grant.direction))});
    if (!bound) return bound;
    if (auto ran = insert->run(); !ran) return ran;
  }
  return {};
}

}  // namespace

core::Result<std::optional<core::mesh::MeshPolicy>> load_mesh_policy(core::store::LocalStore& store,
                                                                     std::int64_t now_ms) {
  using Policy = std::optional<core::mesh::MeshPolicy>;
  auto query = store.connection().prepare(
      "SELECT profile, policy_version, lease_expires_at_ms, has_lease FROM mesh_peer WHERE id = 1");
  if (!query) return std::unexpected(std::move(query.error()));
  auto row = query->step();
  if (!row) return std::unexpected(std::move(row.error()));
  // A missing mesh_peer row yields an empty policy, not an error.
  if (!*row) return Policy();
  auto profile = query->column_text(0);
  auto version = query->column_int64(1);
  auto expires = query->column_int64(2);
  auto has_lease = query->column_int64(3);
  // The four columns are all read before any is checked, and the error returned is the first in
  // column order.
  if (!profile) return std::unexpected(std::move(profile.error()));
  if (!version) return std::unexpected(std::move(version.error()));
  if (!expires) return std::unexpected(std::move(expires.error()));
  if (!has_lease) return std::unexpected(std::move(has_lease.error()));
  // discard_mesh_policy sets has_lease to 0; any value other than 1 reads as no policy.
  if (*has_lease != 1) return Policy();

  core::mesh::MeshPolicy policy;
  // Unparsable profile text becomes CaptureOnly instead of failing the load.
  policy.profile = core::mesh::parse_isolation_profile(*profile).value_or(
      core::mesh::IsolationProfile::CaptureOnly);
  // The column holds the version's 64 bits (store_mesh_policy).
  policy.policy_version = std::bit_cast<std::uint64_t>(*version);
  // An expiry at or before now_ms is kept as is; only a future expiry that lease_running rejects
  // is pulled back to now_ms.
  policy.lease_expires_at_ms = *expires;
  // Past the cap the lease is over for good, even if the clock moves on.
  if (*expires > now_ms && !policy.lease_running(now_ms)) policy.lease_expires_at_ms = now_ms;
  // Both scopes must load, or the whole read fails with that error.
  auto live = core::store::load_mesh_grants(store, GrantScope::Live);
  if (!live) return std::unexpected(std::move(live.error()));
  auto degraded = core::store::load_mesh_grants(store, GrantScope::Degraded);
  if (!degraded) return std::unexpected(std::move(degraded.error()));
  policy.live_grants = std::move(*live);
  policy.degraded_grants = std::move(*degraded);
  return Policy(std::move(policy));
}

core::Status store_mesh_policy(core::store::LocalStore& store,
                               const core::mesh::MeshPolicy& policy) {
  auto& connection = store.connection();
  // Write-locked from the start: a deferred transaction that another
  // connection writes under fails at once with a busy snapshot.
  auto transaction = Transaction::begin(connection, TransactionMode::Immediate);
  if (!transaction) return std::unexpected(std::move(transaction.error()));
  // All old grant rows go first, so the stored set is replaced rather than merged.
  if (auto cleared = connection.exec("DELETE FROM mesh_grants"); !cleared) return cleared;
  // Live rows are inserted before degraded ones; a failure in either returns before commit.
  if (auto live = insert_grants(connection, GrantScope::Live, policy.live_grants); !live) {
    return live;
  }
  if (auto degraded = insert_grants(connection, GrantScope::Degraded, policy.degraded_grants);
      !degraded) {
    return degraded;
  }
  auto update = connection.prepare(
      "UPDATE mesh_peer SET profile = ?1, policy_version = ?2, lease_expires_at_ms = ?3, "
      "has_lease = 1 WHERE id = 1");
  if (!update) return std::unexpected(std::move(update.error()));
  // SQLite integers are signed: the version's 64 bits are stored as they are,
  // so a version past 2^63 - 1 reads back whole and keeps its order.
  const auto version = std::bit_cast<std::int64_t>(policy.policy_version);
  // Example: version 2^63 is bound as -2^63, and load_mesh_policy's bit_cast turns it back into
  // 2^63.
  auto bound = core::store::first_failure(
      {update->bind_text(1, core::mesh::isolation_profile_name(policy.profile)),
       update->bind_int64(2, version), update->bind_int64(3, policy.lease_expires_at_ms)});
  if (!bound) return bound;
  if (auto ran = update->run(); !ran) return ran;
  // changes() counts the rows the UPDATE touched; zero means there is no row with id 1, and
  // returning here also leaves the grant inserts uncommitted.
  if (connection.changes() == 0) return core::fail("mesh lease saved before the peer was paired");
  return transaction->commit();
}

core::Status discard_mesh_policy(core::store::LocalStore& store) {
  auto& connection = store.connection();
  auto transaction = Transaction::begin(connection, TransactionMode::Immediate);
  if (!transaction) return std::unexpected(std::move(transaction.error()));
  // Both statements run in one exec inside the transaction; has_lease 0 is what makes
  // load_mesh_policy report no policy.
  if (auto done = connection.exec(
          "DELETE FROM mesh_grants; "
          "UPDATE mesh_peer SET has_lease = 0, policy_version = 0, lease_expires_at_ms = 0 "
          "WHERE id = 1");
      !done) {
    return done;
  }
  return transaction->commit();
}

}  // namespace j4::peer
