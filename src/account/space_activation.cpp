#include "account/space_activation.hpp"

#include <chrono>

#include "account/enrollment_request.hpp"
#include "account/login_http.hpp"
#include "account/login_log.hpp"
#include "core/mesh_worker/mesh_messages.hpp"

namespace j4::account {
namespace {

namespace mw = core::mesh_worker;

// Hands the new peer to the mesh worker and waits for its answer until the
// wait has passed; true when it saved the peer.
bool saved_by_worker(const AccountLinkSettings& settings, const SpaceActivation& activation,
                     const NewPeer& peer, mw::MeshCommandSender& mesh) {
  mw::MeshEnrollment enrollment;
  enrollment.base_url = settings.mesh_api;
  enrollment.peer_id = peer.peer_id;
  enrollment.label = activation.computer_name;
  enrollment.space_label = activation.signed_in.spaces[activation.space_index].name;
  enrollment.token = peer.token;
  enrollment.open = true;
  enrollment.active = true;
  const auto deadline = std::chrono::steady_clock::now() + settings.enrollment_save_wait;
  auto request = mw::make_enroll_request(std::move(enrollment), deadline);
  // A worker that has ended (or never started) drops the command, and with it
  // the reply's sender: the wait below then ends at once.
  mesh.send(std::move(request.command));
  return mw::await_enroll_reply(request.reply, *request.settlement);
}

}  // namespace

LoginResult<void> run_space_activation(const AccountLinkSettings& settings,
                                       const SpaceActivation& activation,
                                       mw::MeshCommandSender& mesh,
                                       const core::StopSignal& cancel) {
  if (cancel.is_set()) return login_failed_code("cancelled");
  const SpaceList& spaces = activation.signed_in.spaces;
  if (activation.space_index >= spaces.size()) return login_failed_code("space_missing");

  const core::http::Client client = make_login_client(settings.ca_file);
  log_login_event("space_activation_started");
  auto activated = request_json(
      client,
      space_activation_request(settings.account_api, spaces[activation.space_index].space_id,
                               activation.signed_in.access_token),
      kMaxActivationReplyBytes, nullptr, "activating the Space");
  if (!activated) return std::unexpected(std::move(activated.error()));
  auto space_token = read_space_token(*activated);
  if (!space_token) return login_failed(space_token);

  log_login_event("mesh_enrollment_started");
  // Not cancellable: a call abandoned after the service created the peer
  // would leave a peer that nobody here knows to delete.
  auto enrolled = request_json(
      client, enrollment_request(settings.mesh_api, activation.computer_name, *space_token),
      kMaxEnrollmentReplyBytes, nullptr, "enrolling this computer in the mesh");
  if (!enrolled) return std::unexpected(std::move(enrolled.error()));
  auto peer = read_enrollment_reply(*enrolled);
  if (!peer) return login_failed(peer);
  log_login_event("mesh_enrollment_created");

  if (saved_by_worker(settings, activation, *peer, mesh)) return {};
  // What the deletion answers changes nothing: the save has failed either way.
  (void)client.send(peer_deletion_request(settings.mesh_api, peer->peer_id, *space_token));
  return login_failed_code("mesh_enrollment_save_failed");
}

void activate_space_and_enroll(const AccountLinkSettings& settings,
                               const SpaceActivation& activation, mw::MeshCommandSender mesh,
                               core::Sender<SignInOutcome> outcome, const CancelFlag& cancel) {
  auto done = run_space_activation(settings, activation, mesh, *cancel);
  if (done) {
    outcome.send(sign_in_outcome::Enrolled{});
    return;
  }
  log_login_failure(done.error(), cancel->is_set());
  outcome.send(sign_in_outcome::Failed{});
}

core::Result<core::Thread> start_space_activation(AccountLinkSettings settings,
                                                  SpaceActivation activation,
                                                  mw::MeshCommandSender mesh,
                                                  core::Sender<SignInOutcome> outcome,
                                                  CancelFlag cancel) {
  return core::start_thread("", [settings = std::move(settings), activation = std::move(activation),
                                 mesh = std::move(mesh), outcome = std::move(outcome),
                                 cancel = std::move(cancel)]() mutable {
    activate_space_and_enroll(settings, activation, std::move(mesh), std::move(outcome), cancel);
  });
}

}  // namespace j4::account
