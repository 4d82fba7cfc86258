#pragma once
// The second step of linking this computer: activate the chosen Space with the
// user's access token, enroll this computer as a peer of the Space's mesh with
// the Space token that gives, and hand the new peer to the mesh worker, which
// stores it. A peer the worker does not confirm within the wait is deleted at
// the mesh service again, so that the account keeps no peer whose credential
// this computer never stored.
//
//   auto [tx, rx] = core::make_channel<SignInOutcome>();
//   auto thread = start_space_activation(settings, std::move(activation),
//                                        mesh.command_sender(), tx, cancel);  // never joined
//   ... each frame: rx.try_recv() gives Enrolled or Failed, exactly once ...
//
// The wire forms are in enrollment_request.hpp. Nothing of the tokens or the
// credential is logged.

#include <cstddef>
#include <string>

#include "account/link_settings.hpp"
#include "account/login_failure.hpp"
#include "account/sign_in_outcome.hpp"
#include "core/mesh_worker/mesh_runtime.hpp"
#include "core/util/channel.hpp"
#include "core/util/stop_signal.hpp"
#include "core/util/thread.hpp"

namespace j4::account {

// What the Account screen hands the activation.
struct SpaceActivation {
  sign_in_outcome::SignedIn signed_in{};  // the user's access token and the Spaces
  std::size_t space_index = 0;            // the chosen entry of signed_in.spaces
  std::string computer_name{};            // trimmed; the peer's label
};

// One activation on the calling thread. Fails with "cancelled" when `cancel`
// is already set, "space_missing" for an index outside the list, a transport
// or JSON error of a call (with the status of a reply outside 2xx),
// "missing_scoped_token", "missing_peer", "missing_peer_token",
// "bad_peer_token", "peer_mismatch" (none of these delete the peer), or
// "mesh_enrollment_save_failed" when the worker refused the save, did not
// confirm it within settings.enrollment_save_wait, or is not running; the peer
// was then deleted at the mesh service, whatever that call answered.
LoginResult<void> run_space_activation(const AccountLinkSettings& settings,
                                       const SpaceActivation& activation,
                                       core::mesh_worker::MeshCommandSender& mesh,
                                       const core::StopSignal& cancel);

// The thread body: runs the activation, logs a failure (log_login_failure)
// and sends exactly one Enrolled or Failed; a receiver already gone is ignored.
void activate_space_and_enroll(const AccountLinkSettings& settings,
                               const SpaceActivation& activation,
                               core::mesh_worker::MeshCommandSender mesh,
                               core::Sender<SignInOutcome> outcome, const CancelFlag& cancel);

// Starts activate_space_and_enroll on an unnamed thread that owns what it is
// given; "thread_spawn_failed" when the system refuses a thread.
core::Result<core::Thread> start_space_activation(AccountLinkSettings settings,
                                                  SpaceActivation activation,
                                                  core::mesh_worker::MeshCommandSender mesh,
                                                  core::Sender<SignInOutcome> outcome,
                                                  CancelFlag cancel);

}  // namespace j4::account
