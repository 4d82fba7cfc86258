/*
 * Binds a service and user name to a store and forwards each operation to it. Entries are opened
 * from a cell only after the user name is checked.
 */
#include "core/secret/secret_entry.hpp"

#include "core/util/text.hpp"

namespace j4::core::secret {

SecretEntry::SecretEntry(SecretStore& store, std::string service, std::string user)
    : store_(&store), service_(std::move(service)), user_(std::move(user)) {}

Result<std::string> SecretEntry::secret() const {
  auto found = store_->read(service_, user_);
  if (!found) return std::unexpected(found.error());
  // The store reports a missing entry as an empty optional; here absence becomes an error.
  if (!*found) return fail("no matching entry in the credential store");
  return std::move(**found);
}

Result<std::optional<std::string>> SecretEntry::existing_secret() const {
  return store_->read_without_unlock(service_, user_);
}

Status SecretEntry::set_secret(std::string_view secret) const {
  return store_->write(service_, user_, secret);
}

Result<bool> SecretEntry::remove() const { return store_->remove(service_, user_); }

Result<SecretEntry> open_secret_entry(std::string_view user, SecretStoreCell& cell) {
  auto store = cell.store();
  // The cell's own opening error is wrapped in kOpenEntryContext, so every failure to reach an
  // entry reads alike.
  if (!store) return std::unexpected(store.error().with_context(std::string(kOpenEntryContext)));
  // A NUL would cut the name short in the Secret Service and name another entry.
  if (!is_valid_utf8(user) || user.find('\0') != std::string_view::npos) {
    return std::unexpected(Error::message("the user name is not valid text")
                               .with_context(std::string(kOpenEntryContext)));
  }
  // Holds a pointer to the cell's store, so the entry must not outlive the cell.
  return SecretEntry(**store, cell.service(), std::string(user));
}

}  // namespace j4::core::secret
