#pragma once
// SecretSlot: the program's handle on one credential-store entry, named by its
// user name under its cell's service name. Nothing is opened until the first
// operation; every operation opens the entry anew, nothing of it is cached. Slots
// hold no changing state and may be moved between threads. Secrets are never logged.
// Operations may block on the Secret Service: call them from worker threads.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/secret/default_secret_store.hpp"

namespace j4::core::secret {

// The log target of the credential store's records.
inline constexpr std::string_view kSecretLogTarget = "v4_odivizero_ravu::secret";

// Contexts of the write and remove failures (the same for every entry).
inline constexpr std::string_view kWriteContext =
    "writing the ingest token to the OS credential store";
inline constexpr std::string_view kRemoveContext = "removing the ingest token";

class SecretSlot {
 public:
  virtual ~SecretSlot() = default;
  // The entry's secret, or nothing on any failure (a missing entry and a store that
  // did not come up included); each failure logs one record, never the secret.
  virtual std::optional<std::string> get() const = 0;
  // The entry's secret; nothing when the entry does not exist; an error when
  // the store did not come up, cannot be read, or holds the entry locked. It
  // never unlocks (no prompt), so that a caller can tell a missing entry from
  // one it cannot read, which get() does not. A slot that cannot tell the two
  // apart reports every absence as an error.
  virtual Result<std::optional<std::string>> lookup() const;
  // Creates the entry or replaces its secret. Errors: kOpenEntryContext (the entry
  // cannot be reached), kWriteContext (the write failed).
  virtual Status set(std::string_view secret) const = 0;
  // Removes the entry; a missing entry counts as removed. Errors: kOpenEntryContext,
  // kRemoveContext.
  virtual Status remove() const = 0;
  // True when the process-wide store did not come up; opens it if nothing has yet.
  virtual bool store_unavailable() const = 0;
};

// The slot over a store cell: the process-wide one unless told otherwise.
class CredentialSlot final : public SecretSlot {
 public:
  explicit CredentialSlot(std::string user, SecretStoreCell& cell = default_secret_store());

  std::optional<std::string> get() const override;
  Result<std::optional<std::string>> lookup() const override;
  Status set(std::string_view secret) const override;
  Status remove() const override;
  bool store_unavailable() const override;

  const std::string& user() const { return user_; }

 private:
  std::string user_;
  SecretStoreCell* cell_;
};

// A slot of the process-wide store, as the interface type its holders keep.
std::unique_ptr<SecretSlot> make_secret_slot(std::string user);

// The names of the entries that this program keeps: the relay bridge's
// credential, and the prefixes of a mesh peer's two entries (each followed by
// the peer id).
inline constexpr std::string_view kRelayTokenUser = "relay-token";
inline constexpr std::string_view kMeshTokenPrefix = "mesh-token:";
inline constexpr std::string_view kMeshKeyPrefix = "mesh-key:";

struct MeshSecretSlots {
  std::unique_ptr<SecretSlot> token;  // "mesh-token:" + peer id: the peer credential
  std::unique_ptr<SecretSlot> key;    // "mesh-key:" + peer id: the link key
};

// The two entries of a mesh peer, in the process-wide store unless told otherwise.
MeshSecretSlots mesh_secret_slots(std::string_view peer_id,
                                  SecretStoreCell& cell = default_secret_store());

}  // namespace j4::core::secret
