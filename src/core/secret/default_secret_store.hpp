#pragma once
// The credential store a process uses, opened once at its first use.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/secret/secret_store.hpp"

namespace j4::core::secret {

// Opens a store on first use and keeps the outcome (the store, or the error of
// opening it) for the life of the cell. Exactly one caller performs the opening;
// the others wait for its outcome. Entries of the cell's store are kept under
// the cell's service name.
class SecretStoreCell {
 public:
  using Opener = std::function<Result<std::unique_ptr<SecretStore>>()>;
  SecretStoreCell(std::string service, Opener opener);
  SecretStoreCell(const SecretStoreCell&) = delete;
  SecretStoreCell& operator=(const SecretStoreCell&) = delete;

  // The store, or the error of opening it; opens it if nothing has yet.
  Result<SecretStore*> store();
  // Puts `store` in place of the opener's, if the cell has not been opened yet;
  // false (and `store` discarded) otherwise.
  bool preset(std::unique_ptr<SecretStore> store);
  // The "service" name of every entry opened in this cell's store.
  const std::string& service() const { return service_; }

 private:
  void open_locked();

  const std::string service_;
  std::mutex mutex_;
  Opener opener_;
  bool opened_ = false;
  std::unique_ptr<SecretStore> store_;
  std::optional<Error> error_;
};

// The names under which a program keeps its entries in the Secret Service.
// They are what users' keyrings hold: a program that changed them would no
// longer find the entries it wrote.
struct CredentialNames {
  std::string service;         // every entry's "service" attribute
  std::string application_id;  // names the entries' schema, see open_secret_service_store
  std::string product_name;    // begins every entry's label
};

// Gives the process-wide cell its names; the program's start-up does this
// before anything uses the cell. False (nothing changed) when the names were
// given already or the cell is in use.
bool name_default_secret_store(CredentialNames names);

// The process-wide cell, opening the Secret Service under the names given to
// name_default_secret_store. Used before any names were given, it opens no
// store ("no credential store configured"). Never destroyed.
SecretStoreCell& default_secret_store();

// Makes `store` the process-wide credential store in place of the Secret Service
// (tests install a MemorySecretStore this way). Only before the first use: false
// when the process-wide store has been opened already.
bool install_default_secret_store(std::unique_ptr<SecretStore> store);

}  // namespace j4::core::secret
