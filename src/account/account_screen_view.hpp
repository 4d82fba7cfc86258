#pragma once
// What the Account screen shows for a state, as plain data; the drawing code
// under app/screens/ turns it into widgets and texts of the process language.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/account_link_state.hpp"
#include "core/mesh_worker/mesh_messages.hpp"

namespace j4::account {

// The one block the account part shows, top to bottom in the order tested.
enum class AccountPanel : std::uint8_t {
  Linked,         // heading, the linked notice, peer and Space labels, Unlink
  SigningIn,      // spinner, "Complete sign-in in your browser...", Cancel
  Activating,     // spinner, "Saving to this computer's credential store..."
  Enrolled,       // spinner, the same text, Try again
  ChoosingSpace,  // the Space choice
  SignInButton,   // "Sign in with my J4 account"
};

struct AccountScreenView {
  AccountPanel panel = AccountPanel::SignInButton;
  bool show_failure = false;  // the failure text, above the panel (never when linked)
  // Linked: the snapshot's peer label and Space label.
  std::string peer_label{};
  std::string space_label{};
  // Choosing: the entries' names in list order, the closed list's text (empty
  // for an index outside the list), the no-Space message, the link button.
  std::vector<std::string> space_names{};
  std::optional<std::size_t> selected_index{};  // nothing for an index outside the list
  std::string selected_name{};
  bool no_space = false;
  bool link_enabled = false;
};

AccountScreenView account_screen_view(const AccountLinkState& state,
                                      const core::mesh_worker::MeshStatus* status);

// The installation block's line about the published version.
enum class PublishedLine : std::uint8_t {
  Unknown,  // no published version is known
  Newer,    // the published version is newer than this build
  Same,     // it is not newer
};
PublishedLine published_line(const std::optional<std::string>& published);

}  // namespace j4::account
