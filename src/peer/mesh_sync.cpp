/*
 * Runs one sync round and records its outcome in the worker state. sync_mesh_policy first checks
 * the enrollment and whether the URL may carry the credential, then posts the request through
 * send_sync. After that it branches: no reply or an unparsable 2xx reply goes to unreachable, a
 * non-2xx reply goes to refused_call, and a parsed reply goes to apply_reply. Every branch sets
 * last_error and sync_interval, and only apply_reply replaces them with the service's interval and
 * a fresh last sync time.
 */
#include "peer/mesh_sync.hpp"

#include <string>

#include "core/http/credential_url.hpp"
#include "core/http/redirect_rules.hpp"
#include "core/log/log.hpp"
#include "core/mesh_worker/mesh_runtime.hpp"
#include "core/store/mesh_ready.hpp"
#include "core/util/rfc3339.hpp"
#include "core/util/text.hpp"
#include "peer/mesh_enrollment_save.hpp"
#include "peer/mesh_policy_rows.hpp"
#include "peer/mesh_sync_reply.hpp"
#include "peer/mesh_sync_request.hpp"
#include "peer/mesh_sync_rules.hpp"
#include "peer/mesh_worker_report.hpp"

namespace j4::peer {
namespace {

namespace mw = core::mesh_worker;
using core::mesh::MeshErrorCode;

// last_error for a round with no reply or a 2xx body that does not parse.
constexpr std::string_view kUnreachable = "mesh_unreachable";

struct Reply {
  long status = 0;
  std::string body;
};

// The reply, or nothing when none came. A reply whose body could not be read
// in full (over the size cap, cut off, timed out) is kept with an empty body.
std::optional<Reply> send_sync(const MeshWorkerState& state, const core::http::Request& request,
                               std::string& failure) {
  // When the transport error still carries a status (the body was not read in full), it is kept as
  // a reply with an empty body. The caller then judges it by status alone, usually as
  // "http_<status>".
  auto response = state.http.send(request);
  if (response) return Reply{response->status, std::move(response->body)};
  const auto& error = response.error();
  if (error.status) return Reply{*error.status, {}};
  failure = core::http::describe_error(error);
  return std::nullopt;
}

// The reason goes only to the debug log. last_error gets the generic code, and the interval falls
// back to the default.
void unreachable(MeshWorkerState& state, std::string_view why) {
  log::debug(mw::kMeshRuntimeLogTarget, "mesh sync unreachable: {}", why);
  state.last_error = std::string(kUnreachable);
  state.sync_interval = kDefaultSyncInterval;
}

void refused_call(MeshWorkerState& state, const Reply& reply) {
  // A redirect is no answer of the service: its body is not read, so it can
  // clear nothing.
  const auto named =
      core::http::is_redirect_status(reply.status) ? std::nullopt : parse_error_dto(reply.body);
  // A named error is cut to kMaxKeptServiceErrorBytes. Without one, the status is used, for
  // example 404 becomes "http_404".
  const std::string error = named ? core::shortened_text(*named, kMaxKeptServiceErrorBytes)
                                  : "http_" + std::to_string(reply.status);
  // peer_revoked drops the enrollment. peer_changed discards the policy only when one is held, and
  // a failure to discard it from the store is logged while the in-memory policy is still reset.
  if (error == core::mesh::mesh_error_code_name(MeshErrorCode::PeerRevoked)) {
    clear_mesh_enrollment(state);
  } else if (error == core::mesh::mesh_error_code_name(MeshErrorCode::PeerChanged) &&
             state.policy) {
    if (auto discarded = discard_mesh_policy(state.store); !discarded) {
      log_mesh_failure(state, kDiscardPolicyContext, discarded.error());
    }
    state.policy.reset();
  }
  state.last_error = error;
  state.sync_interval = kDefaultSyncInterval;
}

// The server's time, when present and parsable, is the reference for judging expiry, and local
// now_ms is the fallback. decide_policy weighs the reply's policy and degraded grants against the
// held policy and the peer's profile.
void apply_reply(MeshWorkerState& state, const SyncResponseDto& reply, std::int64_t now_ms) {
  const auto server_ms =
      reply.server_time ? core::parse_rfc3339_ms(*reply.server_time) : std::nullopt;
  const std::int64_t reference_ms = server_ms.value_or(now_ms);
  const auto degraded = reply.degraded ? core::mesh::parse_grant_list(reply.degraded->grants)
                                       : std::vector<core::mesh::Grant>();
  auto decision =
      decide_policy(reply.policy, degraded, state.policy, state.peer.profile, now_ms, reference_ms);
  // Signals are judged against the policy just accepted, or else the one already held.
  const auto& judged_by = decision.policy ? decision.policy : state.policy;
  auto refused = refused_signals(reply.signals, judged_by, now_ms, reference_ms);

  state.sync_interval = next_sync_interval(reply.next_sync_in_seconds);
  state.refused_signals = std::move(refused.kept);
  state.refused_signals_omitted = refused.omitted;
  // A fresh clock read, so the last sync time falls after the request, not at the round's start.
  state.last_sync_ms = state.clock->wall_ms();
  // A successful round clears any earlier error, including peer_revoked, before a policy refusal
  // may set a new one.
  state.last_error.reset();
  if (decision.refusal) {
    state.last_error = std::string(core::mesh::mesh_error_code_name(*decision.refusal));
  }
  if (decision.policy) {
    // A store failure is only logged. The accepted policy still replaces the held one in memory.
    if (auto stored = store_mesh_policy(state.store, *decision.policy); !stored) {
      log_mesh_failure(state, kStorePolicyContext, stored.error());
    }
    state.policy = std::move(decision.policy);
  }
}

}  // namespace

void sync_mesh_policy(MeshWorkerState& state) {
  const std::int64_t now_ms = state.clock->wall_ms();

  const auto credential = state.slots.token->get();
  auto ready = core::store::check_mesh_ready(state.peer, credential);
  if (!ready) {
    const auto code = core::mesh::mesh_error_code_name(ready.error());
    // An existing "peer_revoked" is kept, so a readiness refusal after revocation does not
    // overwrite it.
    if (state.last_error != core::mesh::mesh_error_code_name(MeshErrorCode::PeerRevoked)) {
      state.last_error = std::string(code);
    }
    state.sync_interval = kDefaultSyncInterval;
    return;
  }

  std::string url = mesh_sync_url(state.peer.base_url, state.peer.peer_id);
  // The credential goes in the clear nowhere but to this machine.
  if (!core::http::may_send_credential_to(url)) {
    state.last_error = std::string(kHttpsRequiredError);
    state.sync_interval = kDefaultSyncInterval;
    return;
  }
  // Version 0 is sent when no policy is held.
  const std::uint64_t known_version = state.policy ? state.policy->policy_version : 0;
  const auto request = mesh_sync_request(
      std::move(url), mesh_sync_body(state.link_state, known_version), *credential);

  std::string failure;
  const auto reply = send_sync(state, request, failure);
  if (!reply) return unreachable(state, failure);
  // Every status outside 200–299, including redirects, is a refused call.
  if (reply->status < 200 || reply->status > 299) return refused_call(state, *reply);

  auto parsed = parse_sync_response(reply->body);
  if (!parsed) return unreachable(state, "resposta ilegível: " + parsed.error().display());
  apply_reply(state, *parsed, now_ms);
}

}  // namespace j4::peer
