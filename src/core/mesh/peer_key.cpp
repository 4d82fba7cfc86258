/*
 * Converts a 32-byte Ed25519 public key to and from its prefixed base64 text. Parsing trims white
 * space, requires the exact prefix and rejects any decoded length other than 32.
 */
#include "core/mesh/peer_key.hpp"

#include <algorithm>

#include "core/util/base64.hpp"
#include "core/util/text.hpp"

namespace j4::core::mesh {
namespace {

constexpr std::string_view kPrefix = "ed25519:";

}  // namespace

std::string encode_public_key(const PeerKey& key) {
  return std::string(kPrefix) + encode_base64(key.bytes);
}

std::optional<PeerKey> parse_public_key(std::string_view text) {
  text = trim(text);
  if (!text.starts_with(kPrefix)) return std::nullopt;
  const auto decoded = decode_base64(text.substr(kPrefix.size()));
  if (!decoded || decoded->size() != kEd25519KeySize) return std::nullopt;
  PeerKey key;
  std::ranges::copy(*decoded, key.bytes.begin());
  return key;
}

}  // namespace j4::core::mesh
