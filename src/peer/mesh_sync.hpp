#pragma once
// One sync round with the mesh service: check the enrollment, post the link
// state and the held policy version, take the reply's policy, interval and
// signals, and store an accepted policy. Every outcome ends as fields of the
// worker's state (last_error, sync_interval, refused_signals, last_sync_ms,
// policy), which the worker then publishes; the round itself never fails.

#include <cstddef>
#include <string_view>

#include "peer/mesh_worker_state.hpp"

namespace j4::peer {

// The last error of a base address that may not carry the peer credential
// (not https, and not http://127.0.0.1 with a port).
inline constexpr std::string_view kHttpsRequiredError = "mesh_https_required";
// The most of a refused call's "error" text that is kept (shortened_text):
// the service's codes are short; a longer text is kept only cut.
inline constexpr std::size_t kMaxKeptServiceErrorBytes = 128;

// Runs one round on the worker's thread.
//
// Before any request: an enrollment check_mesh_ready refuses sets last_error
// to the code (a "peer_revoked" already there stays), and an address that may
// not carry the credential to kHttpsRequiredError; 60 s.
// No reply, or a 2xx reply that does not parse: "mesh_unreachable", 60 s, a
// debug line. A refused call: the body's "error" text (cut to
// kMaxKeptServiceErrorBytes), else "http_<status>",
// 60 s; "peer_revoked" also clears the enrollment, "peer_changed" discards a
// held policy. A body over kMaxSyncReplyBytes counts as empty. A redirect is
// not followed: it is a refused call of "http_<status>", whatever its body.
// A readable 2xx reply: see mesh_sync_rules.hpp; the refusal of its policy, if
// any, becomes last_error, and a new policy is stored (a failure there is
// reported by log_mesh_failure, and the policy is used in memory anyway).
void sync_mesh_policy(MeshWorkerState& state);

}  // namespace j4::peer
