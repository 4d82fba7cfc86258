/*
 * Checks that each account link state maps to exactly one panel and that a linked mesh status
 * overrides the link state. A status without a credential does not count as linked. It also checks
 * that the Space choice copies names and guards its selection index, and that the published line
 * compares against this build's version.
 */
#include "account/account_screen_view.hpp"

#include <gtest/gtest.h>

#include "release/release_identity.hpp"

namespace j4::account {
namespace {

// Sets both paired and has_credential, which the tests expect to count as linked; clearing
// has_credential alone is expected to drop the linked panel.
core::mesh_worker::MeshStatus linked_status() {
  core::mesh_worker::MeshStatus status;
  status.peer.paired = true;
  status.has_credential = true;
  status.peer.label = "Desk of Ana";
  status.peer.space_label = "Casa";
  return status;
}

TEST(AccountScreenView, EachStateShowsItsOnePanel) {
  AccountLinkState idle;
  AccountLinkState signing_in;
  // An engaged outcome_rx alone selects SigningIn, and adding activating turns the same state into
  // Activating.
  signing_in.outcome_rx.emplace();
  AccountLinkState activating;
  activating.outcome_rx.emplace();
  activating.activating = true;
  AccountLinkState enrolled;
  enrolled.enrolled = true;
  AccountLinkState choosing;
  choosing.signed_in = sign_in_outcome::SignedIn{"t", {{"s-1", "Casa"}}};
  AccountLinkState failed;
  failed.failed = true;

  const struct {
    const char* name;
    const AccountLinkState* state;
    AccountPanel panel;
    bool failure;
  } cases[] = {
      {"idle", &idle, AccountPanel::SignInButton, false},
      {"signing in", &signing_in, AccountPanel::SigningIn, false},
      {"activating", &activating, AccountPanel::Activating, false},
      {"enrolled", &enrolled, AccountPanel::Enrolled, false},
      {"choosing", &choosing, AccountPanel::ChoosingSpace, false},
      {"failed", &failed, AccountPanel::SignInButton, true},
  };
  // Each case is rendered with no mesh status, so only the link state decides the panel and the
  // failure flag. A failed but otherwise idle state still shows the sign-in button.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AccountScreenView view = account_screen_view(*c.state, nullptr);
    EXPECT_EQ(view.panel, c.panel);
    EXPECT_EQ(view.show_failure, c.failure);
  }
}

TEST(AccountScreenView, TheLinkedViewDependsOnlyOnTheMeshStatus) {
  AccountLinkState failed_while_signing_in;
  failed_while_signing_in.failed = true;
  failed_while_signing_in.outcome_rx.emplace();
  const auto status = linked_status();
  // Both failed and a pending outcome are set, yet the linked status hides the failure and ignores
  // the pending sign-in.
  const AccountScreenView view = account_screen_view(failed_while_signing_in, &status);
  EXPECT_EQ(view.panel, AccountPanel::Linked);
  EXPECT_FALSE(view.show_failure);
  EXPECT_EQ(view.peer_label, "Desk of Ana");
  EXPECT_EQ(view.space_label, "Casa");

  auto without_credential = linked_status();
  without_credential.has_credential = false;
  EXPECT_EQ(account_screen_view(AccountLinkState{}, &without_credential).panel,
            AccountPanel::SignInButton);
}

TEST(AccountScreenView, TheSpaceChoiceListsTheNamesInOrder) {
  AccountLinkState state;
  state.signed_in = sign_in_outcome::SignedIn{"t", {{"s-1", "Casa"}, {"s-2", "Trabalho"}}};
  // Index 1 points at the second of two entries, so the selection resolves to that entry's name.
  state.selected_space = 1;
  state.computer_name = "Desk";
  AccountScreenView view = account_screen_view(state, nullptr);
  EXPECT_EQ(view.space_names, (std::vector<std::string>{"Casa", "Trabalho"}));
  EXPECT_EQ(view.selected_index, 1u);
  EXPECT_EQ(view.selected_name, "Trabalho");
  EXPECT_FALSE(view.no_space);
  EXPECT_TRUE(view.link_enabled);

  // Emptying the list makes index 0 out of range, so the selection stays empty and linking is
  // expected to be disabled.
  state.signed_in->spaces.clear();
  state.selected_space = 0;
  view = account_screen_view(state, nullptr);
  EXPECT_TRUE(view.space_names.empty());
  EXPECT_FALSE(view.selected_index);
  EXPECT_EQ(view.selected_name, "");
  EXPECT_TRUE(view.no_space);
  EXPECT_FALSE(view.link_enabled);
}

TEST(AccountScreenView, ThePublishedLineComparesWithThisBuild) {
  EXPECT_EQ(published_line(std::nullopt), PublishedLine::Unknown);
  EXPECT_EQ(published_line(std::string(release::release_identity().build_version)),
            PublishedLine::Same);
  EXPECT_EQ(published_line(std::string("999.0.0")), PublishedLine::Newer);
  // Any string that is_newer_version does not judge newer yields Same rather than Unknown,
  // including an older or an unparsable one.
  EXPECT_EQ(published_line(std::string("0.0.1")), PublishedLine::Same);
  EXPECT_EQ(published_line(std::string("not a version")), PublishedLine::Same);
}

}  // namespace
}  // namespace j4::account
