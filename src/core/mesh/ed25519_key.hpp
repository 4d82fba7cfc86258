#pragma once
// Ed25519 through GnuTLS: deriving a public key from a seed and loading the
// signing key that TLS uses.

#include <gnutls/abstract.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/mesh/peer_key.hpp"

namespace j4::core::mesh {

struct PrivkeyDeleter {
  void operator()(gnutls_privkey_st* key) const { gnutls_privkey_deinit(key); }
};
using UniquePrivkey = std::unique_ptr<gnutls_privkey_st, PrivkeyDeleter>;

// Loads the 32-byte seed as a GnuTLS signing key; nothing when GnuTLS refuses it.
std::optional<UniquePrivkey> load_ed25519_private_key(std::span<const std::uint8_t, 32> seed);

// The public key of a loaded Ed25519 signing key; nothing when it is not one.
std::optional<PeerKey> ed25519_public_key_of(gnutls_privkey_t key);

// The public key that the seed derives; nothing when GnuTLS cannot derive it.
std::optional<PeerKey> derive_ed25519_public_key(std::span<const std::uint8_t, 32> seed);

}  // namespace j4::core::mesh
