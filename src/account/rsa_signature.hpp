#pragma once
// RS256 (RSASSA-PKCS1-v1_5 with SHA-256) verification with a raw RSA public
// key, as a JSON Web Key gives it: the big-endian modulus and exponent.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace j4::account {

// The modulus sizes accepted, in significant bits.
inline constexpr std::size_t kMinRsaModulusBits = 2048;
inline constexpr std::size_t kMaxRsaModulusBits = 8192;

// Bits of the big-endian unsigned integer without its leading zero bits (and
// bytes): 0 for an empty or all-zero text.
std::size_t significant_bits(std::span<const std::uint8_t> big_endian);

// True when the modulus has kMinRsaModulusBits to kMaxRsaModulusBits
// significant bits (leading zero bytes are allowed and not counted).
bool accepted_rsa_modulus(std::span<const std::uint8_t> modulus);

// True when the exponent is odd and 3 <= exponent < modulus, both read as
// big-endian unsigned integers (leading zero bytes are allowed). GnuTLS takes
// any exponent, and under e = 1, an even e or one of at least the modulus a
// "signature" can be made without the private key.
bool accepted_rsa_exponent(std::span<const std::uint8_t> exponent,
                           std::span<const std::uint8_t> modulus);

// True when the modulus and the exponent are accepted (accepted_rsa_modulus,
// accepted_rsa_exponent), `signature` has
// exactly as many bytes as the modulus without leading zeros, and it is a valid
// RS256 signature of `message` under (modulus, exponent). False for everything
// else, a key that does not import included.
bool verify_rs256(std::span<const std::uint8_t> modulus, std::span<const std::uint8_t> exponent,
                  std::string_view message, std::span<const std::uint8_t> signature);

}  // namespace j4::account
