/*
 * Turns the account link state and an optional mesh status into the flat AccountScreenView. A
 * linked mesh status takes precedence over every sign-in state. It also maps an optional published
 * version string to the installation block's line.
 */
#include "account/account_screen_view.hpp"

#include "account/account_link.hpp"
#include "release/build_version.hpp"

namespace j4::account {

AccountScreenView account_screen_view(const AccountLinkState& state,
                                      const core::mesh_worker::MeshStatus* status) {
  AccountScreenView view;
  // A linked status wins outright, so a recorded failure or a sign-in under way stays hidden once
  // is_linked holds.
  if (is_linked(status)) {
    view.panel = AccountPanel::Linked;
    view.peer_label = status->peer.label;
    view.space_label = status->peer.space_label;
    return view;
  }
  view.show_failure = state.failed;
  if (state.outcome_rx) {
    view.panel = state.activating ? AccountPanel::Activating : AccountPanel::SigningIn;
  } else if (state.enrolled) {
    view.panel = AccountPanel::Enrolled;
  } else if (state.signed_in) {
    view.panel = AccountPanel::ChoosingSpace;
    const SpaceList& spaces = state.signed_in->spaces;
    view.space_names.reserve(spaces.size());
    for (const SpaceEntry& space : spaces) view.space_names.push_back(space.name);
    // An out-of-range selection leaves selected_index empty and selected_name blank. With two
    // Spaces and selected_space 2, neither is set.
    if (state.selected_space < spaces.size()) {
      view.selected_index = state.selected_space;
      view.selected_name = spaces[state.selected_space].name;
    }
    view.no_space = spaces.empty();
    view.link_enabled = link_allowed(state);
  }
  return view;
}

PublishedLine published_line(const std::optional<std::string>& published) {
  if (!published) return PublishedLine::Unknown;
  return release::is_newer_version(*published) ? PublishedLine::Newer : PublishedLine::Same;
}

}  // namespace j4::account
