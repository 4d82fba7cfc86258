#pragma once
// A credential store for tests, in memory, whose writes and removals can be
// made to fail; slots over it are made like the process-wide store's.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/secret/default_secret_store.hpp"
#include "core/secret/secret_slot.hpp"
#include "core/secret/secret_store_memory.hpp"

namespace j4::testing {

// The service name of the desktop program's entries; the tests' cells keep
// theirs under it too, so that they read as the program's.
std::string desktop_keyring_service();

class TestSecretStore {
 public:
  TestSecretStore();
  TestSecretStore(const TestSecretStore&) = delete;
  TestSecretStore& operator=(const TestSecretStore&) = delete;

  // Slots of this store (the store must outlive them).
  std::unique_ptr<core::secret::SecretSlot> slot(std::string user);
  std::function<std::unique_ptr<core::secret::SecretSlot>(std::string user)> slot_maker();

  // The secret kept for `user` (under the application identifier), if any.
  std::optional<std::string> secret(std::string_view user);
  void put(std::string_view user, std::string_view secret);

  // From now on every write / removal fails with "the keyring is locked".
  std::atomic<bool> fail_writes{false};
  std::atomic<bool> fail_removes{false};
  // How many times a slot read the store.
  std::atomic<int> reads{0};

 private:
  class Store;
  Store* store_ = nullptr;  // owned by cell_
  core::secret::SecretStoreCell cell_;
};

}  // namespace j4::testing
