#pragma once
// The credential store a process uses, opened once at its first use.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/secret/secret_store.hpp"

namespace j4::core::secret {

// Opens a store on first use and keeps the outcome (the store, or the error of
// opening it) for the life of the cell. Exactly one caller performs the opening;
// the others wait for its outcome.
class SecretStoreCell {
 public:
  using Opener = std::function<Result<std::unique_ptr<SecretStore>>()>;
  explicit SecretStoreCell(Opener opener);
  SecretStoreCell(const SecretStoreCell&) = delete;
  SecretStoreCell& operator=(const SecretStoreCell&) = delete;

  // The store, or the error of opening it; opens it if nothing has yet.
  Result<SecretStore*> store();
  // Puts `store` in place of the opener's, if the cell has not been opened yet;
  // false (and `store` discarded) otherwise.
  bool preset(std::unique_ptr<SecretStore> store);

 private:
  void open_locked();

  std::mutex mutex_;
  Opener opener_;
  bool opened_ = false;
  std::unique_ptr<SecretStore> store_;
  std::optional<Error> error_;
};

// The process-wide cell, opening the Secret Service. Never destroyed.
SecretStoreCell& default_secret_store();

// Makes `store` the process-wide credential store in place of the Secret Service
// (tests install a MemorySecretStore this way). Only before the first use: false
// when the process-wide store has been opened already.
bool install_default_secret_store(std::unique_ptr<SecretStore> store);

}  // namespace j4::core::secret
