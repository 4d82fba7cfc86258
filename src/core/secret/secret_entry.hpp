#pragma once
// One entry of the credential store: the program's service name and a user name.

#include <string>
#include <string_view>

#include "core/secret/default_secret_store.hpp"

namespace j4::core::secret {

// Context of every failure to reach an entry.
inline constexpr std::string_view kOpenEntryContext = "opening the OS credential store entry";

class SecretEntry {
 public:
  SecretEntry(SecretStore& store, std::string service, std::string user);

  // The entry's secret; the error "no matching entry in the credential store" when
  // the entry does not exist, the store's error when it cannot be read.
  Result<std::string> secret() const;
  // The entry's secret, nothing when the entry does not exist, or the store's
  // error when it cannot be read or holds the entry locked; never unlocks.
  Result<std::optional<std::string>> existing_secret() const;
  // Creates the entry or replaces its secret; the store's error on failure.
  Status set_secret(std::string_view secret) const;
  // True when the entry was removed, false when it did not exist.
  Result<bool> remove() const;

  const std::string& service() const { return service_; }
  const std::string& user() const { return user_; }

 private:
  SecretStore* store_;
  std::string service_;
  std::string user_;
};

// The entry (the cell's service name, `user`) of the cell's store, opening the store
// if nothing has yet. Fails with kOpenEntryContext over the cause when the store did
// not come up or the user name is not valid UTF-8 or holds a NUL character.
Result<SecretEntry> open_secret_entry(std::string_view user,
                                      SecretStoreCell& cell = default_secret_store());

}  // namespace j4::core::secret
