#pragma once
// The public half of a link key and its text form "ed25519:" + padded
// standard base64 of the 32 key bytes (52 characters).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace j4::core::mesh {

inline constexpr std::size_t kEd25519KeySize = 32;

// A 32-byte Ed25519 public key.
struct PeerKey {
  std::array<std::uint8_t, kEd25519KeySize> bytes{};
  friend bool operator==(const PeerKey&, const PeerKey&) = default;
};

// "ed25519:" followed by the padded standard base64 of the key.
std::string encode_public_key(const PeerKey& key);

// Reads the text form (surrounding Unicode white space ignored; the prefix is
// lower case, the base64 canonical). Gives nothing for any other text or for a
// key that is not exactly 32 bytes.
std::optional<PeerKey> parse_public_key(std::string_view text);

}  // namespace j4::core::mesh
