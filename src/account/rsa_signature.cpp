/*
 * Verifies an RS256 signature against a raw big-endian RSA modulus and exponent. It first checks
 * the modulus size, the exponent's bounds and the signature's length, and only then imports the
 * key into GnuTLS and verifies. PublicKey ties a GnuTLS key's lifetime to one call, and the
 * helpers count significant bits after stripping leading zero bytes.
 */
#include "account/rsa_signature.hpp"

#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>

#include <algorithm>
#include <bit>

namespace j4::account {
namespace {

gnutls_datum_t datum(std::span<const std::uint8_t> bytes) {
  // GnuTLS takes non-const pointers but only reads through them here.
  return {const_cast<unsigned char*>(bytes.data()), static_cast<unsigned int>(bytes.size())};
}

// Owns a GnuTLS public key.
class PublicKey {
 public:
  // If init fails, ready_ stays false: import_rsa then returns false and the destructor skips
  // deinit.
  PublicKey() { ready_ = gnutls_pubkey_init(&key_) == GNUTLS_E_SUCCESS; }
  ~PublicKey() {
    if (ready_) gnutls_pubkey_deinit(key_);
  }
  PublicKey(const PublicKey&) = delete;
  PublicKey& operator=(const PublicKey&) = delete;

  bool import_rsa(std::span<const std::uint8_t> modulus, std::span<const std::uint8_t> exponent) {
    const gnutls_datum_t n = datum(modulus);
    const gnutls_datum_t e = datum(exponent);
    return ready_ && gnutls_pubkey_import_rsa_raw(key_, &n, &e) == GNUTLS_E_SUCCESS;
  }

  bool verify(std::string_view message, std::span<const std::uint8_t> signature) const {
    const gnutls_datum_t data =
        datum({reinterpret_cast<const std::uint8_t*>(message.data()), message.size()});
    const gnutls_datum_t sig = datum(signature);
    // GnuTLS reports failure with negative codes. verify_rs256 calls this only after import_rsa
    // has succeeded.
    return gnutls_pubkey_verify_data2(key_, GNUTLS_SIGN_RSA_SHA256, 0, &data, &sig) >= 0;
  }

 private:
  gnutls_pubkey_t key_ = nullptr;
  bool ready_ = false;
};

// An empty or all-zero input gives an empty span.
std::span<const std::uint8_t> without_leading_zeros(std::span<const std::uint8_t> big_endian) {
  std::size_t first = 0;
  while (first < big_endian.size() && big_endian[first] == 0) ++first;
  return big_endian.subspan(first);
}

}  // namespace

std::size_t significant_bits(std::span<const std::uint8_t> big_endian) {
  const auto digits = without_leading_zeros(big_endian);
  if (digits.empty()) return 0;
  // For example, {0x00, 0x80, 0x00} strips to {0x80, 0x00}, so the count is (2 - 1) * 8 +
  // bit_width(0x80) = 8 + 8 = 16.
  return (digits.size() - 1) * 8 + static_cast<std::size_t>(std::bit_width(digits.front()));
}

bool accepted_rsa_modulus(std::span<const std::uint8_t> modulus) {
  const std::size_t bits = significant_bits(modulus);
  return bits >= kMinRsaModulusBits && bits <= kMaxRsaModulusBits;
}

bool accepted_rsa_exponent(std::span<const std::uint8_t> exponent,
                           std::span<const std::uint8_t> modulus) {
  const auto e = without_leading_zeros(exponent);
  const auto n = without_leading_zeros(modulus);
  // Of two bits or more and odd: 3 at least.
  if (significant_bits(e) < 2 || (e.back() & 1u) == 0) return false;
  // With leading zeros gone, fewer bytes means a smaller number. At equal lengths, a strict
  // byte-wise compare matches numeric order and rejects e == n.
  if (e.size() != n.size()) return e.size() < n.size();
  return std::lexicographical_compare(e.begin(), e.end(), n.begin(), n.end());
}

bool verify_rs256(std::span<const std::uint8_t> modulus, std::span<const std::uint8_t> exponent,
                  std::string_view message, std::span<const std::uint8_t> signature) {
  if (!accepted_rsa_modulus(modulus) || !accepted_rsa_exponent(exponent, modulus)) return false;
  const std::size_t bits = significant_bits(modulus);
  // RFC 8017, 8.2.2 step 1: the signature has the modulus' length in bytes.
  if (signature.size() != (bits + 7) / 8) return false;
  PublicKey key;
  return key.import_rsa(modulus, exponent) && key.verify(message, signature);
}

}  // namespace j4::account
