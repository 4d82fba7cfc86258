#pragma once
// What the Account screen's clicks and its threads' outcomes do to its state,
// as a reducer: each event changes AccountLinkState and names at most one
// action for the application to carry out (start a thread, unlink), since
// the threads and the mesh pairing belong to the application.
//
//   if (auto action = account_link_step(state, account_event::SignIn{})) {
//     ... std::visit: start_browser_login(settings, a.outcome, a.cancel) ...
//   }
//
// The screen, per frame while it is not linked, takes at most one outcome
// (take_account_outcome) before it draws.
//
//   idle       --SignIn-->        signing in (spinner, Cancel)
//   signing in --SignedIn-->      choosing     --Failed--> idle, failure text
//              --Cancel-->        idle
//   choosing   --Link-->          activating   (idle, failure text, without a mesh worker)
//              --OtherAccount-->  idle
//   activating --Enrolled-->      enrolled     --Failed--> idle, failure text
//   enrolled   --TryAgain-->      idle; the mesh status showing the link -> linked
//   linked     --Unlink-->        idle (and unpaired; a running attempt is cancelled)

#include <cstddef>
#include <optional>
#include <variant>

#include "account/account_link_state.hpp"
#include "account/sign_in_outcome.hpp"
#include "account/space_activation.hpp"
#include "core/mesh_worker/mesh_messages.hpp"
#include "core/util/channel.hpp"

namespace j4::account {

namespace account_event {
struct SignIn {};     // "Sign in with my J4 account"
struct Cancel {};     // "Cancel" while signing in
struct TryAgain {};   // "Try again" after Enrolled
struct ChooseSpace {  // an entry of the drop-down list
  std::size_t index = 0;
};
struct Link {                 // "Link this computer"
  bool mesh_running = false;  // whether the mesh worker's command sender exists
};
struct OtherAccount {};  // "Sign in with another account"
struct Unlink {};        // "Unlink from this computer"
}  // namespace account_event

using AccountEvent =
    std::variant<account_event::SignIn, account_event::Cancel, account_event::TryAgain,
                 account_event::ChooseSpace, account_event::Link, account_event::OtherAccount,
                 account_event::Unlink>;

namespace account_action {
// Start run_browser_login with these.
struct StartSignIn {
  core::Sender<SignInOutcome> outcome;
  CancelFlag cancel;
};
// Start activate_space_and_enroll with these and a copy of the mesh worker's
// command sender.
struct StartActivation {
  SpaceActivation activation;
  core::Sender<SignInOutcome> outcome;
  CancelFlag cancel;
};
// Stop the portable worker, then remove the mesh pairing (the Mesh screen's
// remove action), in this order.
struct Unlink {};
}  // namespace account_action

using AccountAction = std::variant<account_action::StartSignIn, account_action::StartActivation,
                                   account_action::Unlink>;

// Applies `event`; the action the application must carry out, if any.
std::optional<AccountAction> account_link_step(AccountLinkState& state, AccountEvent event);

// Applies one outcome of a thread: it drops the receiver; Enrolled sets
// `enrolled`, Failed sets `failed`, SignedIn replaces `signed_in` and selects
// the first Space.
void apply_account_outcome(AccountLinkState& state, SignInOutcome outcome);

// Takes at most one waiting outcome without blocking and applies it. No
// outcome, or a receiver whose threads all ended without one, changes nothing.
void take_account_outcome(AccountLinkState& state);

// A thread that the action asked for could not be started: as its Failed.
void account_thread_not_started(AccountLinkState& state);

// `name` trimmed is 1 to kMaxComputerNameLength Unicode scalar values long.
bool valid_computer_name(std::string_view name);

// The link button is enabled: a finished sign-in, a chosen Space inside its
// list and a valid computer name.
bool link_allowed(const AccountLinkState& state);

// Linked: a mesh status exists, its peer is paired and its credential is in
// the credential store.
bool is_linked(const core::mesh_worker::MeshStatus* status);

}  // namespace j4::account
