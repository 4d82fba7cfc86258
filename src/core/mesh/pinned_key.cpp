/*
 * Builds the 44-byte wire form of an Ed25519 public key by placing the fixed SubjectPublicKeyInfo
 * header before the key bytes. It then checks a presented form against a pinned key and tells
 * malformed input apart from a well-formed but different key. The debug strings of both verifiers
 * show only the pinned public key.
 */
#include "core/mesh/pinned_key.hpp"

#include <algorithm>

namespace j4::core::mesh {

RawPublicKey raw_public_key(const PeerKey& key) {
  RawPublicKey out{};
  std::ranges::copy(kEd25519SpkiHeader, out.begin());
  std::ranges::copy(key.bytes, out.begin() + kEd25519SpkiHeader.size());
  return out;
}

PinCheck verify_pinned_key(std::span<const std::uint8_t> presented, const PeerKey& pinned) {
  if (presented.size() != kRawPublicKeySize) return PinCheck::BadEncoding;
  if (!std::ranges::equal(presented.first(kEd25519SpkiHeader.size()), kEd25519SpkiHeader)) {
    return PinCheck::BadEncoding;
  }
  if (!std::ranges::equal(presented.subspan(kEd25519SpkiHeader.size()), pinned.bytes)) {
    return PinCheck::NotPinned;
  }
  return PinCheck::Accepted;
}

std::string PinnedClientKey::debug_string() const {
  return "PinnedClientKey { pinned: " + encode_public_key(pinned) + " }";
}

std::string PinnedServerKey::debug_string() const {
  return "PinnedServerKey { pinned: " + encode_public_key(pinned) + " }";
}

}  // namespace j4::core::mesh
