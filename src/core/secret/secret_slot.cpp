/*
 * Implements secret slots backed by credential-store entries. Each CredentialSlot operation
 * reopens its entry through the cell, so a store that failed to open fails every call the same
 * way. Write and remove errors get their own context. get turns every failure into nothing and
 * logs it: at debug level when the store is up, as a warning when it never opened.
 */
#include "core/secret/secret_slot.hpp"

#include "core/log/log.hpp"
#include "core/secret/secret_entry.hpp"

namespace j4::core::secret {

Result<std::optional<std::string>> SecretSlot::lookup() const {
  // get() yields only a value or nothing, so nothing cannot be told apart from a read failure and
  // becomes an error.
  if (auto secret = get()) return secret;
  return fail("the credential store cannot tell whether the entry exists");
}

CredentialSlot::CredentialSlot(std::string user, SecretStoreCell& cell)
    : user_(std::move(user)), cell_(&cell) {}

std::optional<std::string> CredentialSlot::get() const {
  auto entry = open_secret_entry(user_, *cell_);
  Result<std::string> secret =
      entry ? entry->secret() : Result<std::string>(std::unexpected(entry.error()));
  if (secret) return std::move(*secret);
  // The error texts name the store and the entry, never the secret.
  if (cell_->store()) {
    log::debug(kSecretLogTarget, "ingest token unavailable in the credential store: {}",
               secret.error().display());
  } else {
    log::warn(kSecretLogTarget, "no OS credential store answered when the app started: {}",
              secret.error().display());
  }
  return std::nullopt;
}

// Unlike get, absence comes back as nothing rather than an error, and the store is never unlocked.
Result<std::optional<std::string>> CredentialSlot::lookup() const {
  auto entry = open_secret_entry(user_, *cell_);
  if (!entry) return std::unexpected(entry.error());
  return entry->existing_secret();
}

Status CredentialSlot::set(std::string_view secret) const {
  auto entry = open_secret_entry(user_, *cell_);
  if (!entry) return std::unexpected(entry.error());
  return with_context(entry->set_secret(secret), std::string(kWriteContext));
}

Status CredentialSlot::remove() const {
  auto entry = open_secret_entry(user_, *cell_);
  if (!entry) return std::unexpected(entry.error());
  auto removed = entry->remove();
  if (!removed) return std::unexpected(removed.error().with_context(std::string(kRemoveContext)));
  return {};
}

bool CredentialSlot::store_unavailable() const { return !cell_->store(); }

std::unique_ptr<SecretSlot> make_secret_slot(std::string user) {
  return std::make_unique<CredentialSlot>(std::move(user));
}

MeshSecretSlots mesh_secret_slots(std::string_view peer_id, SecretStoreCell& cell) {
  // User names are a prefix plus the peer id; for example, peer p-9's key slot is mesh-key:p-9.
  return {std::make_unique<CredentialSlot>(std::string(kMeshTokenPrefix).append(peer_id), cell),
          std::make_unique<CredentialSlot>(std::string(kMeshKeyPrefix).append(peer_id), cell)};
}

}  // namespace j4::core::secret
