#include "account/rsa_signature.hpp"

#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>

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
    return gnutls_pubkey_verify_data2(key_, GNUTLS_SIGN_RSA_SHA256, 0, &data, &sig) >= 0;
  }

 private:
  gnutls_pubkey_t key_ = nullptr;
  bool ready_ = false;
};

}  // namespace

std::size_t significant_bits(std::span<const std::uint8_t> big_endian) {
  std::size_t first = 0;
  while (first < big_endian.size() && big_endian[first] == 0) ++first;
  if (first == big_endian.size()) return 0;
  const std::size_t whole_bytes = big_endian.size() - first - 1;
  return whole_bytes * 8 + static_cast<std::size_t>(std::bit_width(big_endian[first]));
}

bool accepted_rsa_modulus(std::span<const std::uint8_t> modulus) {
  const std::size_t bits = significant_bits(modulus);
  return bits >= kMinRsaModulusBits && bits <= kMaxRsaModulusBits;
}

bool verify_rs256(std::span<const std::uint8_t> modulus, std::span<const std::uint8_t> exponent,
                  std::string_view message, std::span<const std::uint8_t> signature) {
  if (!accepted_rsa_modulus(modulus)) return false;
  const std::size_t bits = significant_bits(modulus);
  // RFC 8017, 8.2.2 step 1: the signature has the modulus' length in bytes.
  if (signature.size() != (bits + 7) / 8) return false;
  PublicKey key;
  return key.import_rsa(modulus, exponent) && key.verify(message, signature);
}

}  // namespace j4::account
