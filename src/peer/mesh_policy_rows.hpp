#pragma once
// The stored mesh policy: the lease columns of the mesh_peer row (id 1) and
// the grants of table mesh_grants.

#include <cstdint>
#include <optional>

#include "core/mesh/mesh_policy.hpp"
#include "core/store/local_store.hpp"
#include "core/util/error.hpp"

namespace j4::peer {

// The stored policy: nothing without a mesh_peer row or when its has_lease is
// not 1. An unknown profile text reads as capture_only; the version is the
// column's 64 bits read as unsigned (a negative value is a version past
// 2^63 - 1); a lease ending more than kMaxLeaseSpanMs after `now_ms` (the
// clock was set back since it was stored) reads as ending at `now_ms`, so it
// does not run; the grants are the stored "live" and "degraded" rows that
// parse. Fails with SQLite's error or a column of the wrong storage class.
core::Result<std::optional<core::mesh::MeshPolicy>> load_mesh_policy(core::store::LocalStore& store,
                                                                     std::int64_t now_ms);

// Replaces the stored policy with `policy` in one write-locked transaction:
// every grant row deleted, the live then the degraded grants inserted (a row
// already there is ignored), and the row's profile, version (its 64 bits),
// lease expiry and has_lease = 1 set. Fails with SQLite's error, or with
// "mesh lease saved before the peer was paired" when there is no mesh_peer
// row; nothing is changed then.
core::Status store_mesh_policy(core::store::LocalStore& store,
                               const core::mesh::MeshPolicy& policy);

// Drops the stored policy in one write-locked transaction: every grant row
// deleted, and the row's has_lease, version and lease expiry set to 0. Fails
// with SQLite's error; nothing is changed then.
core::Status discard_mesh_policy(core::store::LocalStore& store);

}  // namespace j4::peer
