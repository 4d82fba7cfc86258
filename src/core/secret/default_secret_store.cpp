/*
 * Implements the lazily opened credential-store cell and the process-wide instance. A cell runs
 * its opener at most once under its mutex and keeps either the store or the error. preset can take
 * the place of that opening only while no opening has happened. The process-wide cell is built on
 * the first call to default_secret_store from whatever names were given by then; naming is refused
 * after that.
 */
#include "core/secret/default_secret_store.hpp"

namespace j4::core::secret {
namespace {

// The process-wide cell, made at its first use from the names given by then.
struct DefaultCell {
  std::mutex mutex;
  std::optional<CredentialNames> names;
  SecretStoreCell* cell = nullptr;
};

DefaultCell& default_cell() {
  // Never deleted, so it stays usable however late in the process it is reached.
  static DefaultCell* const state = new DefaultCell();
  return *state;
}

}  // namespace

SecretStoreCell::SecretStoreCell(std::string service, Opener opener)
    : service_(std::move(service)), opener_(std::move(opener)) {}

void SecretStoreCell::open_locked() {
  // opened_ is set before the opener runs, so a failed opening is never retried.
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
  // After open_locked exactly one of store_ and error_ is set, so error_ holds a value here.
  if (!store_) return std::unexpected(*error_);
  return store_.get();
}

bool SecretStoreCell::preset(std::unique_ptr<SecretStore> store) {
  std::lock_guard lock(mutex_);
  // A null store is refused, and the cell can still open normally later.
  if (opened_ || !store) return false;
  opened_ = true;
  store_ = std::move(store);
  return true;
}

bool name_default_secret_store(CredentialNames names) {
  DefaultCell& state = default_cell();
  std::lock_guard lock(state.mutex);
  // Once the cell exists its names are fixed, so naming it late is refused.
  if (state.names || state.cell != nullptr) return false;
  state.names = std::move(names);
  return true;
}

SecretStoreCell& default_secret_store() {
  DefaultCell& state = default_cell();
  std::lock_guard lock(state.mutex);
  if (state.cell != nullptr) return *state.cell;
  if (!state.names) {
    // With no names, the cell has no opener, so store() reports that no credential store is
    // configured.
    state.cell = new SecretStoreCell(std::string(), nullptr);
    return *state.cell;
  }
  state.cell = new SecretStoreCell(
      state.names->service,
      [application_id = state.names->application_id, product_name = state.names->product_name] {
        return open_secret_service_store(application_id, product_name);
      });
  return *state.cell;
}

bool install_default_secret_store(std::unique_ptr<SecretStore> store) {
  // This creates the cell if needed, so any naming must come before this call.
  return default_secret_store().preset(std::move(store));
}

}  // namespace j4::core::secret
