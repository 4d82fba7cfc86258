#pragma once
// Base64 in the two alphabets the services use, both decoded strictly.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace j4::core {

using Bytes = std::vector<std::uint8_t>;

// Standard alphabet with "=" padding.
std::string encode_base64(std::span<const std::uint8_t> bytes);
// Refuses anything but canonical padded standard base64: wrong length, missing
// or extra padding, characters outside the alphabet, non-zero trailing bits.
std::optional<Bytes> decode_base64(std::string_view text);

// URL-safe alphabet ("-", "_") without padding.
std::string encode_base64url(std::span<const std::uint8_t> bytes);
// Refuses padding, characters outside the alphabet, a length of 1 mod 4 and
// non-zero trailing bits.
std::optional<Bytes> decode_base64url(std::string_view text);

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace j4::core
