#pragma once
// A credential store in memory whose writes and removals can be made to fail,
// as a locked keyring's do, and whose entries a test can list.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/secret/default_secret_store.hpp"
#include "core/secret/secret_store.hpp"

namespace j4::testing {

class FakeSecretStore final : public core::secret::SecretStore {
 public:
  core::Result<std::optional<std::string>> read(std::string_view service,
                                                std::string_view user) override;
  core::Status write(std::string_view service, std::string_view user,
                     std::string_view secret) override;
  core::Result<bool> remove(std::string_view service, std::string_view user) override;

  // While set, every write (or removal) fails with "keyring is locked".
  void refuse_writes(bool refuse) { refuse_writes_ = refuse; }
  void refuse_removals(bool refuse) { refuse_removals_ = refuse; }

  // Every entry, by user name (whatever the service).
  std::map<std::string, std::string> entries() const;
  // The secret of `user`, or nothing.
  std::optional<std::string> secret(std::string_view user) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> entries_;
  std::atomic<bool> refuse_writes_ = false;
  std::atomic<bool> refuse_removals_ = false;
};

// A store cell over a FakeSecretStore that the test keeps a handle on.
struct FakeSecretCell {
  std::shared_ptr<FakeSecretStore> store = std::make_shared<FakeSecretStore>();
  std::shared_ptr<core::secret::SecretStoreCell> cell;

  FakeSecretCell();
};

}  // namespace j4::testing
