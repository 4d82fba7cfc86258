/*
 * Keeps each secret in a map keyed by the (service, user) pair, with every call made under one
 * mutex; no call returns an error.
 */
#include "core/secret/secret_store_memory.hpp"

namespace j4::core::secret {
namespace {

std::pair<std::string, std::string> key_of(std::string_view service, std::string_view user) {
  return {std::string(service), std::string(user)};
}

}  // namespace

Result<std::optional<std::string>> MemorySecretStore::read(std::string_view service,
                                                           std::string_view user) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key_of(service, user));
  // A missing key gives an empty value, not an error.
  if (it == entries_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

Status MemorySecretStore::write(std::string_view service, std::string_view user,
                                std::string_view secret) {
  std::lock_guard lock(mutex_);
  entries_[key_of(service, user)] = std::string(secret);
  return {};
}

Result<bool> MemorySecretStore::remove(std::string_view service, std::string_view user) {
  std::lock_guard lock(mutex_);
  // erase gives the number of entries removed, 0 or 1 for a map, so the result is true only when
  // an entry existed.
  return entries_.erase(key_of(service, user)) > 0;
}

}  // namespace j4::core::secret
