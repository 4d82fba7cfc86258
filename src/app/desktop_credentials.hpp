#pragma once
// The names under which the desktop program keeps its credentials.

#include "core/secret/default_secret_store.hpp"

namespace j4::app {

// From the release identity: the keyring service, the application identifier
// (which names the schema) and the product name (which begins the labels).
core::secret::CredentialNames desktop_credential_names();

}  // namespace j4::app
