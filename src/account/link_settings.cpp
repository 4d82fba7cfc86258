/*
 * Fills the account link settings from the release identity's addresses and client id; every field
 * besides those and the page texts keeps its default.
 */
#include "account/link_settings.hpp"

#include "release/release_identity.hpp"

namespace j4::account {

std::shared_ptr<const core::Clock> AccountLinkSettings::system_clock() {
  // The aliasing constructor with an empty owner: the pointer names the singleton but owns
  // nothing, so no copy ever deletes it.
  return std::shared_ptr<const core::Clock>(std::shared_ptr<const core::Clock>(),
                                            &core::SystemClock::instance());
}

AccountLinkSettings release_link_settings(CallbackPages pages) {
  AccountLinkSettings settings;
  settings.issuer = release::identity_provider_base();
  settings.account_api = release::account_api_base();
  settings.mesh_api = release::service_api_base(release::Service::Mesh);
  settings.client_id = release::sign_in_client_id();
  settings.pages = std::move(pages);
  return settings;
}

}  // namespace j4::account
