/*
 * Wraps GnuTLS for key-grade random bytes and SHA-256, and formats bytes as lower-case hex.
 */
#include "core/util/crypto.hpp"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <cstdlib>

namespace j4::core {

Status fill_random(std::span<std::uint8_t> out) {
  // An empty span returns success without calling the generator.
  if (out.empty()) return {};
  if (gnutls_rnd(GNUTLS_RND_KEY, out.data(), out.size()) != 0)
    return fail_code("random_unavailable");
  return {};
}

Result<Bytes> random_bytes(std::size_t count) {
  Bytes bytes(count);
  if (auto ok = fill_random(bytes); !ok) return std::unexpected(ok.error());
  return bytes;
}

Sha256Digest sha256(std::span<const std::uint8_t> data) {
  Sha256Digest digest{};
  // SHA-256 is always present in GnuTLS; a failure here is a broken library.
  if (gnutls_hash_fast(GNUTLS_DIG_SHA256, data.data(), data.size(), digest.data()) != 0) {
    std::abort();
  }
  return digest;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    // The high nibble comes first, so 0xa5 gives "a" then "5", and 0x0f keeps its leading "0".
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace j4::core
