#include "core/secret/default_secret_store.hpp"

namespace j4::core::secret {

SecretStoreCell::SecretStoreCell(Opener opener) : opener_(std::move(opener)) {}

void SecretStoreCell::open_locked() {
  if (opened_) return;
  opened_ = true;
  if (!opener_) {
    error_ = Error::message("no credential store configured");
    return;
  }
  auto opened = opener_();
  if (!opened) {
    error_ = opened.error();
  } else if (!*opened) {
    error_ = Error::message("the credential store did not open");
  } else {
    store_ = std::move(*opened);
  }
}

Result<SecretStore*> SecretStoreCell::store() {
  std::lock_guard lock(mutex_);
  open_locked();
  if (!store_) return std::unexpected(*error_);
  return store_.get();
}

bool SecretStoreCell::preset(std::unique_ptr<SecretStore> store) {
  std::lock_guard lock(mutex_);
  if (opened_ || !store) return false;
  opened_ = true;
  store_ = std::move(store);
  return true;
}

SecretStoreCell& default_secret_store() {
  static SecretStoreCell* const cell = new SecretStoreCell(open_secret_service_store);
  return *cell;
}

bool install_default_secret_store(std::unique_ptr<SecretStore> store) {
  return default_secret_store().preset(std::move(store));
}

}  // namespace j4::core::secret
