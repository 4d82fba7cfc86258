/*
 * Tests the account reducer by driving it as the screen does: events go through account_link_step,
 * and a thread's outcome is sent through the action's sender and picked up with
 * take_account_outcome. The choosing helper builds the state after a finished sign-in, which most
 * cases start from; expect_action unwraps the action of a given type and records a failure
 * otherwise.
 */
#include "account/account_link.hpp"

#include <gtest/gtest.h>

namespace j4::account {
namespace {

namespace event = account_event;
namespace action = account_action;

// Two Spaces make index 1 the last valid choice and index 2 just past the list.
sign_in_outcome::SignedIn two_spaces() {
  return {"user-access-token", {{"s-1", "Casa"}, {"s-2", "Trabalho"}}};
}

// Runs `event`; the action it asks for, which must be of type A.
template <typename A>
A expect_action(AccountLinkState& state, AccountEvent event) {
  auto action = account_link_step(state, std::move(event));
  if (!action || !std::holds_alternative<A>(*action)) {
    ADD_FAILURE() << "not the expected action";
    // Returning a default A lets the test continue after the failure is recorded.
    return A{};
  }
  return std::get<A>(std::move(*action));
}

// A state that finished its sign-in and waits for the Space choice.
AccountLinkState choosing(sign_in_outcome::SignedIn signed_in = two_spaces()) {
  AccountLinkState state;
  auto start = expect_action<action::StartSignIn>(state, event::SignIn{});
  // The outcome travels through the same channel a sign-in thread would use; take_account_outcome
  // then moves it into signed_in and drops the receiver.
  EXPECT_TRUE(start.outcome.send(std::move(signed_in)));
  take_account_outcome(state);
  return state;
}

TEST(AccountLink, SignInStartsAnAttemptAndFillsAnEmptyName) {
  AccountLinkState state;
  // Preset so the test can see that SignIn clears the failure text.
  state.failed = true;
  // Copied before the click so the replacement of the flag can be seen.
  const CancelFlag before = state.cancel_flag;
  auto start = expect_action<action::StartSignIn>(state, event::SignIn{});
  EXPECT_EQ(state.computer_name, kDefaultComputerName);
  EXPECT_FALSE(state.failed);
  EXPECT_FALSE(state.activating);
  ASSERT_TRUE(state.outcome_rx);
  EXPECT_NE(state.cancel_flag, before);
  EXPECT_EQ(start.cancel, state.cancel_flag);
  EXPECT_FALSE(start.cancel->is_set());
  // The action's sender reaches the state's receiver.
  ASSERT_TRUE(start.outcome.send(sign_in_outcome::Failed{}));
  take_account_outcome(state);
  EXPECT_TRUE(state.failed);
  EXPECT_FALSE(state.outcome_rx);

  // A name already typed is left as it is.
  AccountLinkState typed;
  typed.computer_name = "Desk";
  expect_action<action::StartSignIn>(typed, event::SignIn{});
  EXPECT_EQ(typed.computer_name, "Desk");
}

TEST(AccountLink, EachOutcomeDropsTheReceiverAndMarksTheState) {
  AccountLinkState state = choosing();
  EXPECT_FALSE(state.outcome_rx);
  ASSERT_TRUE(state.signed_in);
  EXPECT_EQ(state.signed_in->spaces.size(), 2u);
  EXPECT_EQ(state.selected_space, 0u);

  AccountLinkState enrolled;
  // A receiver is put in place only so that its drop by the outcome can be checked.
  enrolled.outcome_rx.emplace();
  apply_account_outcome(enrolled, sign_in_outcome::Enrolled{});
  EXPECT_TRUE(enrolled.enrolled);
  EXPECT_FALSE(enrolled.failed);
  EXPECT_FALSE(enrolled.outcome_rx);

  // A second sign-in replaces the first and selects its first Space again.
  state.selected_space = 1;
  apply_account_outcome(state, sign_in_outcome::SignedIn{"other", {{"s-9", "Loja"}}});
  EXPECT_EQ(state.signed_in->access_token, "other");
  EXPECT_EQ(state.selected_space, 0u);
}

TEST(AccountLink, TakingAnOutcomeTakesAtMostOneAndNeverWaits) {
  AccountLinkState state;
  auto start = expect_action<action::StartSignIn>(state, event::SignIn{});
  take_account_outcome(state);  // nothing yet
  // With nothing sent, try_recv returns nothing and the receiver stays, so the attempt still
  // counts as running.
  EXPECT_TRUE(state.outcome_rx);

  // Threads that ended without a word change nothing.
  start.outcome = core::Sender<SignInOutcome>();
  // Assigning a default sender drops the only one; the closed channel is not read as a failure, so
  // failed stays false.
  take_account_outcome(state);
  EXPECT_TRUE(state.outcome_rx);
  EXPECT_FALSE(state.failed);
}

TEST(AccountLink, CancelDuringTheSignInReturnsToTheStartWithoutAFailure) {
  AccountLinkState state;
  auto start = expect_action<action::StartSignIn>(state, event::SignIn{});
  EXPECT_FALSE(account_link_step(state, event::Cancel{}));
  // Cancel asks the thread to stop and drops the receiver, returning no action.
  EXPECT_TRUE(start.cancel->is_set());
  EXPECT_FALSE(state.outcome_rx);
  // The cancelled thread's Failed reaches nobody.
  EXPECT_FALSE(start.outcome.send(sign_in_outcome::Failed{}));
  EXPECT_FALSE(state.failed);

  // The next attempt gets a fresh flag, so the old stop request does not end it.
  auto again = expect_action<action::StartSignIn>(state, event::SignIn{});
  EXPECT_FALSE(again.cancel->is_set());
}

TEST(AccountLink, TheActivationCannotBeCancelled) {
  AccountLinkState state = choosing();
  auto start = expect_action<action::StartActivation>(state, event::Link{true});
  // Link set activating, so Cancel neither sets the flag nor drops the receiver.
  EXPECT_FALSE(account_link_step(state, event::Cancel{}));
  EXPECT_FALSE(start.cancel->is_set());
  EXPECT_TRUE(state.outcome_rx);
}

TEST(AccountLink, TheLinkButtonNeedsAValidNameAndASpaceInTheList) {
  std::string letters;
  // Each "é" is two bytes in UTF-8, so 80 of them are 160 bytes but 80 code points, exactly at the
  // limit.
  for (int i = 0; i < 80; ++i) letters += "é";
  const struct {
    const char* name;
    std::string computer_name;
    std::size_t selected;
    SpaceList spaces;
    bool allowed;
  } cases[] = {
      {"a plain name", "Desk", 0, two_spaces().spaces, true},
      {"80 two-byte letters", letters, 1, two_spaces().spaces, true},
      {"81 characters", std::string(81, 'a'), 0, two_spaces().spaces, false},
      {"80 characters with blanks around", "  " + std::string(80, 'a') + "\t", 0,
       two_spaces().spaces, true},
      {"blanks only", " \t ", 0, two_spaces().spaces, false},
      {"empty", "", 0, two_spaces().spaces, false},
      {"an index past the list", "Desk", 2, two_spaces().spaces, false},
      {"no Space at all", "Desk", 0, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountLinkState state = choosing({"token", c.spaces});
    state.computer_name = c.computer_name;
    state.selected_space = c.selected;
    EXPECT_EQ(link_allowed(state), c.allowed);
    // On a refused case link returns before taking signed_in, so the choice stays; on an allowed
    // one it is moved into the activation.
    auto action = account_link_step(state, event::Link{true});
    EXPECT_EQ(action.has_value(), c.allowed);
    EXPECT_EQ(state.signed_in.has_value(), !c.allowed);  // a refused click keeps the choice
  }
}

TEST(AccountLink, LinkingTakesTheSignInAndStartsTheActivation) {
  AccountLinkState state = choosing();
  state.failed = true;
  // Trimmed for the activation to "Desk of Ana".
  state.computer_name = "  Desk of Ana \n";
  // ChooseSpace changes the state but asks for no action.
  ASSERT_FALSE(account_link_step(state, event::ChooseSpace{1}));
  const CancelFlag before = state.cancel_flag;
  auto start = expect_action<action::StartActivation>(state, event::Link{true});
  EXPECT_EQ(start.activation.signed_in.access_token, "user-access-token");
  EXPECT_EQ(start.activation.signed_in.spaces, two_spaces().spaces);
  EXPECT_EQ(start.activation.space_index, 1u);
  EXPECT_EQ(start.activation.computer_name, "Desk of Ana");
  EXPECT_FALSE(state.signed_in);
  EXPECT_FALSE(state.failed);
  EXPECT_TRUE(state.activating);
  EXPECT_NE(start.cancel, before);
  EXPECT_EQ(start.cancel, state.cancel_flag);
  // The activation's sender reaches the receiver begun by Link, and Enrolled sets enrolled.
  ASSERT_TRUE(start.outcome.send(sign_in_outcome::Enrolled{}));
  take_account_outcome(state);
  EXPECT_TRUE(state.enrolled);
}

TEST(AccountLink, WithoutAMeshWorkerTheLinkFailsAtOnceAndTheSignInButtonReturns) {
  AccountLinkState state = choosing();
  // Without a mesh worker the sign-in is dropped and failed is set, with no receiver and no
  // action.
  EXPECT_FALSE(account_link_step(state, event::Link{false}));
  EXPECT_TRUE(state.failed);
  EXPECT_FALSE(state.signed_in);
  EXPECT_FALSE(state.outcome_rx);
  EXPECT_FALSE(state.activating);
  // SignIn is accepted again since nothing runs or waits, and it clears the failure.
  expect_action<action::StartSignIn>(state, event::SignIn{});
  EXPECT_FALSE(state.failed);
}

TEST(AccountLink, TheSpaceChoiceStaysInsideTheList) {
  AccountLinkState state = choosing();
  account_link_step(state, event::ChooseSpace{1});
  EXPECT_EQ(state.selected_space, 1u);
  // Index 2 is past the two-Space list, so the earlier choice 1 stays.
  account_link_step(state, event::ChooseSpace{2});
  EXPECT_EQ(state.selected_space, 1u);
}

TEST(AccountLink, TryAgainAndAnotherAccountReturnToTheSignInButton) {
  AccountLinkState enrolled = choosing();
  auto start = expect_action<action::StartActivation>(enrolled, event::Link{true});
  ASSERT_TRUE(start.outcome.send(sign_in_outcome::Enrolled{}));
  take_account_outcome(enrolled);
  // TryAgain clears enrolled, which otherwise keeps sign_in from starting.
  ASSERT_FALSE(account_link_step(enrolled, event::TryAgain{}));
  EXPECT_FALSE(enrolled.enrolled);
  expect_action<action::StartSignIn>(enrolled, event::SignIn{});

  AccountLinkState other = choosing();
  // OtherAccount drops the finished sign-in, the other state that blocks sign_in.
  ASSERT_FALSE(account_link_step(other, event::OtherAccount{}));
  EXPECT_FALSE(other.signed_in);
  expect_action<action::StartSignIn>(other, event::SignIn{});
}

TEST(AccountLink, ASignInClickWhileSomethingRunsOrWaitsStartsNothing) {
  AccountLinkState running;
  expect_action<action::StartSignIn>(running, event::SignIn{});
  // A running sign-in holds outcome_rx and a waiting one holds signed_in; either refuses SignIn.
  EXPECT_FALSE(account_link_step(running, event::SignIn{}));
  AccountLinkState waiting = choosing();
  EXPECT_FALSE(account_link_step(waiting, event::SignIn{}));
}

TEST(AccountLink, UnlinkResetsTheStateAndAsksToRemoveThePairing) {
  AccountLinkState state = choosing();
  state.computer_name = "Desk";
  state.selected_space = 1;
  state.failed = true;
  state.enrolled = true;
  const CancelFlag before = state.cancel_flag;
  // Unlink returns its action whatever the state held.
  expect_action<action::Unlink>(state, event::Unlink{});
  EXPECT_FALSE(state.outcome_rx);
  EXPECT_TRUE(state.computer_name.empty());
  EXPECT_FALSE(state.signed_in);
  EXPECT_EQ(state.selected_space, 0u);
  EXPECT_FALSE(state.failed || state.enrolled || state.activating);
  // The reset state gets a new, unset flag.
  EXPECT_NE(state.cancel_flag, before);
  EXPECT_FALSE(state.cancel_flag->is_set());
  // The attempt that was running is told to end.
  EXPECT_TRUE(before->is_set());
}

TEST(AccountLink, TheLinkShowsOnlyForAPairedPeerWithItsCredentialStored) {
  const struct {
    bool has_status, paired, has_credential, linked;
  } cases[] = {
      {false, false, false, false}, {true, false, false, false}, {true, true, false, false},
      {true, false, true, false},   {true, true, true, true},
  };
  // Only the last row, with a status, pairing and credential all present, is linked.
  for (const auto& c : cases) {
    core::mesh_worker::MeshStatus status;
    status.peer.paired = c.paired;
    status.has_credential = c.has_credential;
    EXPECT_EQ(is_linked(c.has_status ? &status : nullptr), c.linked)
        << c.has_status << c.paired << c.has_credential;
  }
}

}  // namespace
}  // namespace j4::account
