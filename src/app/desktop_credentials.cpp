/*
 * Builds the credential names from the desktop release identity: its keyring service, identifier
 * and product name, in that order.
 */
#include "app/desktop_credentials.hpp"

#include "release/release_identity.hpp"

namespace j4::app {

core::secret::CredentialNames desktop_credential_names() {
  const auto& desktop = release::release_identity().desktop;
  return {std::string(desktop.keyring_service), std::string(desktop.identifier),
          std::string(desktop.product_name)};
}

}  // namespace j4::app
