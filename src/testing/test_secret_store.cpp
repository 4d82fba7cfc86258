/*
 * Builds a test credential store in which an in-memory store is wrapped by Store. Store counts
 * reads and fails writes or removals according to the owner's atomic flags. The SecretStoreCell is
 * given a factory that creates this Store and records a raw pointer to it. Slots go through the
 * cell, while secret() and put() use that pointer directly.
 */
#include "testing/test_secret_store.hpp"

#include "release/release_identity.hpp"

namespace j4::testing {

std::string desktop_keyring_service() {
  return std::string(release::release_identity().desktop.keyring_service);
}

class TestSecretStore::Store final : public core::secret::SecretStore {
 public:
  explicit Store(TestSecretStore& owner) : owner_(owner) {}

  core::Result<std::optional<std::string>> read(std::string_view service,
                                                std::string_view user) override {
    // Every read through this store is counted, including the ones made by
    // TestSecretStore::secret.
    ++owner_.reads;
    return memory_.read(service, user);
  }
  core::Status write(std::string_view service, std::string_view user,
                     std::string_view secret) override {
    // The flag is read on every call, so flipping it affects slots that already exist.
    if (owner_.fail_writes) return core::fail("the keyring is locked");
    return memory_.write(service, user, secret);
  }
  core::Result<bool> remove(std::string_view service, std::string_view user) override {
    if (owner_.fail_removes) return core::fail("the keyring is locked");
    return memory_.remove(service, user);
  }

 private:
  TestSecretStore& owner_;
  core::secret::MemorySecretStore memory_;
};

TestSecretStore::TestSecretStore()
    : cell_(desktop_keyring_service(),
            [this]() -> core::Result<std::unique_ptr<core::secret::SecretStore>> {
              auto store = std::make_unique<Store>(*this);
              store_ = store.get();
              return store;
            }) {
  cell_.store();  // opened now, so that store_ is set
}

std::unique_ptr<core::secret::SecretSlot> TestSecretStore::slot(std::string user) {
  // Each slot reads and writes the user's entry through the same cell, and so through the same
  // Store.
  return std::make_unique<core::secret::CredentialSlot>(std::move(user), cell_);
}

std::function<std::unique_ptr<core::secret::SecretSlot>(std::string)>
TestSecretStore::slot_maker() {
  return [this](std::string user) { return slot(std::move(user)); };
}

std::optional<std::string> TestSecretStore::secret(std::string_view user) {
  auto read = store_->read(desktop_keyring_service(), user);
  // A failed read and a missing entry both yield nullopt.
  return read ? *read : std::nullopt;
}

void TestSecretStore::put(std::string_view user, std::string_view secret) {
  // Lifts fail_writes just for this one write, so a test can seed a secret while writes are set to
  // fail. The previous value is restored afterwards, and the write's own result is ignored.
  bool saved = fail_writes.exchange(false);
  (void)store_->write(desktop_keyring_service(), user, secret);
  fail_writes = saved;
}

}  // namespace j4::testing
