#pragma once
// The Account screen's settings pointed at the service fakes.

#include "account/link_settings.hpp"
#include "testing/account_api_fake.hpp"
#include "testing/identity_provider_fake.hpp"
#include "testing/mesh_service_fake.hpp"

namespace j4::app::testing {

// The fakes' addresses, the provider's client id and a port the system picks
// (tests never bind the program's own). The browser opener stays as it is.
inline void point_account_link_at(account::AccountLinkSettings& link,
                                  const j4::testing::IdentityProviderFake& idp,
                                  const j4::testing::AccountApiFake& account,
                                  const j4::testing::MeshServiceFake& mesh) {
  link.issuer = idp.issuer();
  link.account_api = account.base_url();
  link.mesh_api = mesh.base_url();
  link.client_id = idp.settings().client_id;
  link.port = 0;
}

}  // namespace j4::app::testing
