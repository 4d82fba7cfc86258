/*
 * Turns the Account screen's events and its threads' outcomes into changes of AccountLinkState,
 * each event returning at most one action for the caller to carry out. sign_in and link both go
 * through begin_attempt, which hands the thread a sender and keeps the only receiver in
 * outcome_rx. An outcome then arrives through take_account_outcome or apply_account_outcome, which
 * drop that receiver. A present outcome_rx thus marks a running attempt, and a new attempt, a
 * Cancel during a sign-in or an Unlink replaces or drops it, so a stale thread's answer is lost.
 */
#include "account/account_link.hpp"

#include <type_traits>

#include "core/util/always_false.hpp"
#include "core/util/text.hpp"

namespace j4::account {
namespace {

namespace event = account_event;
namespace action = account_action;

// A new attempt: a new cancel flag and a new channel whose receiver replaces
// the old one, so that whatever the previous attempt still sends goes nowhere.
core::Sender<SignInOutcome> begin_attempt(AccountLinkState& state) {
  state.cancel_flag = make_cancel_flag();
  auto [outcome, receiver] = core::make_channel<SignInOutcome>();
  state.outcome_rx.emplace(std::move(receiver));
  return std::move(outcome);
}

std::optional<AccountAction> sign_in(AccountLinkState& state) {
  // Only from the sign-in button, which shows when nothing runs or waits.
  if (state.outcome_rx || state.enrolled || state.signed_in) return std::nullopt;
  // Clearing activating lets a Cancel stop this sign-in; clearing failed hides the previous
  // failure text.
  state.activating = false;
  state.failed = false;
  auto outcome = begin_attempt(state);
  // Only an empty field gets the default; a name the user typed is kept.
  if (state.computer_name.empty()) state.computer_name = kDefaultComputerName;
  return action::StartSignIn{std::move(outcome), state.cancel_flag};
}

std::optional<AccountAction> link(AccountLinkState& state, bool mesh_running) {
  if (state.outcome_rx || !link_allowed(state)) return std::nullopt;
  sign_in_outcome::SignedIn taken = std::move(*state.signed_in);
  // A moved-from optional still holds a value, so this reset is what empties signed_in and lets
  // sign_in run again later.
  state.signed_in.reset();
  if (!mesh_running) {
    // The taken sign-in is dropped: the sign-in button comes back.
    state.failed = true;
    return std::nullopt;
  }
  state.failed = false;
  state.activating = true;
  auto outcome = begin_attempt(state);
  // The name is trimmed, so "  Desk of Ana \n" becomes "Desk of Ana"; selected_space was already
  // checked against the list by link_allowed.
  SpaceActivation activation{std::move(taken), state.selected_space,
                             std::string(core::trim(state.computer_name))};
  return action::StartActivation{std::move(activation), std::move(outcome), state.cancel_flag};
}

}  // namespace

// Each alternative is chosen at compile time, and the closing static_assert makes an event type
// without a branch fail to build.
std::optional<AccountAction> account_link_step(AccountLinkState& state, AccountEvent event) {
  return std::visit(
      [&](const auto& e) -> std::optional<AccountAction> {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, event::SignIn>) {
          return sign_in(state);
        } else if constexpr (std::is_same_v<E, event::Cancel>) {
          // No cancel for the activation: it must reach its rollback.
          if (state.outcome_rx && !state.activating) {
            state.cancel_flag->request_stop();
            // Dropping the receiver makes the cancelled thread's later send fail, so its Failed
            // never shows.
            state.outcome_rx.reset();
            state.signed_in.reset();
          }
        } else if constexpr (std::is_same_v<E, event::TryAgain>) {
          state.enrolled = false;
          state.signed_in.reset();
        } else if constexpr (std::is_same_v<E, event::ChooseSpace>) {
          // An index past the list, or a choice with no sign-in, leaves the selection as it was:
          // with two Spaces, ChooseSpace{2} is ignored.
          if (state.signed_in && e.index < state.signed_in->spaces.size()) {
            state.selected_space = e.index;
          }
        } else if constexpr (std::is_same_v<E, event::Link>) {
          return link(state, e.mesh_running);
        } else if constexpr (std::is_same_v<E, event::OtherAccount>) {
          state.signed_in.reset();
        } else if constexpr (std::is_same_v<E, event::Unlink>) {
          // A sign-in still under way ends and frees the callback port; an
          // activation ends before it enrolls.
          state.cancel_flag->request_stop();
          // The old flag is stopped before this line because the fresh state makes a new cancel
          // flag and drops the receiver, losing the only handle on the old attempt.
          state = AccountLinkState{};
          return action::Unlink{};
        } else {
          static_assert(core::kAlwaysFalse<E>, "unhandled alternative");
        }
        return std::nullopt;
      },
      event);
}

void apply_account_outcome(AccountLinkState& state, SignInOutcome outcome) {
  state.outcome_rx.reset();
  std::visit(
      [&](auto& o) {
        using O = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<O, sign_in_outcome::SignedIn>) {
          state.signed_in = std::move(o);
          state.selected_space = 0;
        } else if constexpr (std::is_same_v<O, sign_in_outcome::Enrolled>) {
          state.enrolled = true;
        } else if constexpr (std::is_same_v<O, sign_in_outcome::Failed>) {
          state.failed = true;
        } else {
          static_assert(core::kAlwaysFalse<O>, "unhandled alternative");
        }
      },
      outcome);
}

void take_account_outcome(AccountLinkState& state) {
  if (!state.outcome_rx) return;
  // try_recv does not block; an empty or closed channel yields nothing and leaves the receiver in
  // place.
  if (auto outcome = state.outcome_rx->try_recv())
    apply_account_outcome(state, std::move(*outcome));
}

void account_thread_not_started(AccountLinkState& state) {
  apply_account_outcome(state, sign_in_outcome::Failed{});
}

bool valid_computer_name(std::string_view name) {
  // Length counts code points after trimming, not bytes: 80 "é" are 160 bytes but length 80, so
  // valid; a name of blanks only trims to length 0.
  const std::size_t length = core::count_code_points(core::trim(name));
  return length >= 1 && length <= kMaxComputerNameLength;
}

bool link_allowed(const AccountLinkState& state) {
  return state.signed_in && state.selected_space < state.signed_in->spaces.size() &&
         valid_computer_name(state.computer_name);
}

bool is_linked(const core::mesh_worker::MeshStatus* status) {
  return status != nullptr && status->peer.paired && status->has_credential;
}

}  // namespace j4::account
