/*
 * Declares the in-memory SecretStore; it has no locks, so read_without_unlock falls back to read.
 */
#pragma once
// A credential store held in memory, for tests.

#include <map>
#include <mutex>
#include <utility>

#include "core/secret/secret_store.hpp"

namespace j4::core::secret {

class MemorySecretStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> read(std::string_view service, std::string_view user) override;
  Status write(std::string_view service, std::string_view user, std::string_view secret) override;
  Result<bool> remove(std::string_view service, std::string_view user) override;

 private:
  std::mutex mutex_;
  // Keyed by (service, user) pairs, one secret each, guarded by mutex_.
  std::map<std::pair<std::string, std::string>, std::string, std::less<>> entries_;
};

}  // namespace j4::core::secret
