/*
 * Holds credentials in a map keyed by user name only; the service argument is ignored, so one user
 * under two services shares a single entry. Writes and removals can be refused with a fixed error
 * while reads keep working. FakeSecretCell gives a SecretStoreCell a factory that wraps the shared
 * FakeSecretStore in a forwarding SharedStore, so the cell and the test see the same entries.
 */
#include "testing/secret_store_fake.hpp"

#include "testing/test_secret_store.hpp"

namespace j4::testing {
namespace {

// Hands the cell a store that forwards to the shared fake, so that the test's
// handle stays valid whoever drops the cell first.
class SharedStore final : public core::secret::SecretStore {
 public:
  explicit SharedStore(std::shared_ptr<FakeSecretStore> store) : store_(std::move(store)) {}
  core::Result<std::optional<std::string>> read(std::string_view service,
                                                std::string_view user) override {
    return store_->read(service, user);
  }
  core::Status write(std::string_view service, std::string_view user,
                     std::string_view secret) override {
    return store_->write(service, user, secret);
  }
  core::Result<bool> remove(std::string_view service, std::string_view user) override {
    return store_->remove(service, user);
  }

 private:
  std::shared_ptr<FakeSecretStore> store_;
};

}  // namespace

core::Result<std::optional<std::string>> FakeSecretStore::read(std::string_view,
                                                               std::string_view user) {
  std::lock_guard lock(mutex_);
  // entries_ uses std::less<>, so a string_view can be looked up without building a std::string.
  const auto found = entries_.find(user);
  // A missing user is a success with no value, not an error.
  if (found == entries_.end()) return std::optional<std::string>();
  return std::optional<std::string>(found->second);
}

core::Status FakeSecretStore::write(std::string_view, std::string_view user,
                                    std::string_view secret) {
  if (refuse_writes_) return core::fail("keyring is locked");
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(std::string(user), std::string(secret));
  return {};
}

core::Result<bool> FakeSecretStore::remove(std::string_view, std::string_view user) {
  if (refuse_removals_) return core::fail("keyring is locked");
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(user);
  // Removing a missing user succeeds with false; true means an entry was erased.
  if (found == entries_.end()) return false;
  entries_.erase(found);
  return true;
}

std::map<std::string, std::string> FakeSecretStore::entries() const {
  std::lock_guard lock(mutex_);
  return {entries_.begin(), entries_.end()};
}

std::optional<std::string> FakeSecretStore::secret(std::string_view user) const {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(user);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

FakeSecretCell::FakeSecretCell()
    : cell(std::make_shared<core::secret::SecretStoreCell>(
          desktop_keyring_service(),
          [store = store]() -> core::Result<std::unique_ptr<core::secret::SecretStore>> {
            return std::make_unique<SharedStore>(store);
          })) {}

}  // namespace j4::testing
