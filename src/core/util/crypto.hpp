#pragma once
// Secure random bytes and SHA-256.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/util/base64.hpp"
#include "core/util/error.hpp"

namespace j4::core {

// Fills `out` from the system's key-grade generator; error "random_unavailable".
Status fill_random(std::span<std::uint8_t> out);
// `count` random bytes, or error "random_unavailable".
Result<Bytes> random_bytes(std::size_t count);

using Sha256Digest = std::array<std::uint8_t, 32>;
Sha256Digest sha256(std::span<const std::uint8_t> data);
inline Sha256Digest sha256(std::string_view text) { return sha256(as_bytes(text)); }

// Lower-case hexadecimal of the bytes.
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace j4::core
