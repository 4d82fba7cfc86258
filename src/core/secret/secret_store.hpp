#pragma once
// The credential-store client: secrets kept under a (service, user) pair.
//
// Backends: the Secret Service through libsecret (secret_store_libsecret.cpp) and
// an in-memory store for tests (secret_store_memory.hpp). Implementations are safe
// to call from several threads at once; their calls may block (D-Bus), so they are
// made from worker threads, never from the UI thread in a loop.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/error.hpp"

namespace j4::core::secret {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The secret kept under (service, user); nothing when there is no such entry; an
  // error when the store cannot be read.
  virtual Result<std::optional<std::string>> read(std::string_view service,
                                                  std::string_view user) = 0;
  // As read, but never asks the store to unlock anything (no prompt): an entry
  // that exists but is locked is an error, never a missing entry. A store
  // without locks reads as read does.
  virtual Result<std::optional<std::string>> read_without_unlock(std::string_view service,
                                                                 std::string_view user) {
    return read(service, user);
  }
  // Creates the entry or replaces its secret.
  virtual Status write(std::string_view service, std::string_view user,
                       std::string_view secret) = 0;
  // True when an entry was removed, false when there was none.
  virtual Result<bool> remove(std::string_view service, std::string_view user) = 0;
};

// Connects to the Secret Service on the session bus and opens an encrypted session
// with it; the error "no default credential store: <reason>" when none answers.
// Entries are kept in the default collection under the schema
// "<application_id>.Credential" with the attributes "service" and "user", so
// other programs' entries are never touched; each is labelled
// "<product_name>: <user>".
Result<std::unique_ptr<SecretStore>> open_secret_service_store(std::string_view application_id,
                                                               std::string_view product_name);

}  // namespace j4::core::secret
