#pragma once
// The raw public key (RFC 7250) that each side of the mesh link presents in
// place of a certificate, and the verifiers that accept exactly one such key.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "core/mesh/peer_key.hpp"

namespace j4::core::mesh {

// DER SubjectPublicKeyInfo of an Ed25519 key (RFC 8410): these 12 bytes, then
// the 32 key bytes.
inline constexpr std::array<std::uint8_t, 12> kEd25519SpkiHeader = {
    0x30, 0x2A, 0x30, 0x05, 0x06, 0x03, 0x2B, 0x65, 0x70, 0x03, 0x21, 0x00,
};
inline constexpr std::size_t kRawPublicKeySize = kEd25519SpkiHeader.size() + kEd25519KeySize;

using RawPublicKey = std::array<std::uint8_t, kRawPublicKeySize>;

// The 44 bytes that present `key` on the wire.
RawPublicKey raw_public_key(const PeerKey& key);

enum class PinCheck {
  Accepted,
  BadEncoding,  // not 44 bytes, or not the Ed25519 SubjectPublicKeyInfo header
  NotPinned,    // a well-formed key, but not the pinned one
};

// Checks a presented raw key against the pinned key (all 32 bytes compared).
PinCheck verify_pinned_key(std::span<const std::uint8_t> presented, const PeerKey& pinned);

// The server side's verifier: accepts exactly one client key. Client
// authentication is always requested and mandatory.
struct PinnedClientKey {
  PeerKey pinned;
  PinCheck verify(std::span<const std::uint8_t> presented) const {
    return verify_pinned_key(presented, pinned);
  }
  // "PinnedClientKey { pinned: ed25519:... }"
  std::string debug_string() const;
};

// The client side's verifier: accepts exactly one server key.
struct PinnedServerKey {
  PeerKey pinned;
  PinCheck verify(std::span<const std::uint8_t> presented) const {
    return verify_pinned_key(presented, pinned);
  }
  // "PinnedServerKey { pinned: ed25519:... }"
  std::string debug_string() const;
};

}  // namespace j4::core::mesh
