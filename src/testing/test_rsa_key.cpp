/*
 * Generates RSA keys with GnuTLS and uses them to produce RS256 signatures, JWK texts and compact
 * JWS tokens. The key handle and the raw modulus and exponent, exported once at construction, live
 * in Impl. The file also builds the PKCS#1 v1.5 SHA-256 encoding by hand and asks GnuTLS to verify
 * a signature under a raw modulus and exponent. Any GnuTLS failure outside that verification
 * aborts the test program through setup_failed.
 */
#include "testing/test_rsa_key.hpp"

#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>

#include "core/util/base64.hpp"
#include "core/util/crypto.hpp"
#include "core/util/gnutls_release.hpp"
#include "core/util/json.hpp"
#include "testing/setup_failure.hpp"

namespace j4::testing {
namespace {

// Copies bytes that GnuTLS allocated, frees them with the library's release function and empties
// the datum, so the caller ends up owning only the vector.
std::vector<std::uint8_t> take(gnutls_datum_t& datum) {
  std::vector<std::uint8_t> bytes(datum.data, datum.data + datum.size);
  core::gnutls_release(datum.data);
  datum = {nullptr, 0};
  return bytes;
}

}  // namespace

struct TestRsaKey::Impl {
  gnutls_privkey_t key = nullptr;
  std::vector<std::uint8_t> modulus;  // without leading zeros
  std::vector<std::uint8_t> exponent;
};

TestRsaKey::TestRsaKey(unsigned bits) : impl_(std::make_unique<Impl>()) {
  if (gnutls_privkey_init(&impl_->key) != GNUTLS_E_SUCCESS ||
      gnutls_privkey_generate(impl_->key, GNUTLS_PK_RSA, bits, 0) != GNUTLS_E_SUCCESS) {
    setup_failed("generating a test RSA key");
  }
  gnutls_datum_t m{}, e{};
  // GNUTLS_EXPORT_FLAG_NO_LZ strips leading zero bytes, and modulus(true) adds one back
  // explicitly. Only the modulus and public exponent are requested; every private component is
  // passed as null.
  if (gnutls_privkey_export_rsa_raw2(impl_->key, &m, &e, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr,
                                     GNUTLS_EXPORT_FLAG_NO_LZ) != GNUTLS_E_SUCCESS) {
    setup_failed("exporting a test RSA key");
  }
  impl_->modulus = take(m);
  impl_->exponent = take(e);
}

TestRsaKey::~TestRsaKey() {
  // Frees the GnuTLS key only when one was initialized.
  if (impl_ && impl_->key != nullptr) gnutls_privkey_deinit(impl_->key);
}

const TestRsaKey& TestRsaKey::shared() {
  // Initialization of a function-local static is thread-safe, so concurrent first callers all get
  // the same key. Because the key is leaked on purpose, no destructor runs at program exit.
  static const TestRsaKey* key = new TestRsaKey(2048);
  return *key;
}

std::vector<std::uint8_t> TestRsaKey::modulus(bool leading_zero) const {
  std::vector<std::uint8_t> out;
  if (leading_zero) out.push_back(0);
  out.insert(out.end(), impl_->modulus.begin(), impl_->modulus.end());
  return out;
}

std::vector<std::uint8_t> TestRsaKey::exponent() const { return impl_->exponent; }

std::vector<std::uint8_t> TestRsaKey::sign(std::string_view message) const {
  // GnuTLS takes a non-const datum, so the message's bytes are passed through a const_cast.
  gnutls_datum_t data{reinterpret_cast<unsigned char*>(const_cast<char*>(message.data())),
                      static_cast<unsigned int>(message.size())};
  gnutls_datum_t signature{};
  // The data is hashed with SHA-256 and signed with the key's RSA scheme. The returned signature
  // is as long as the modulus.
  if (gnutls_privkey_sign_data(impl_->key, GNUTLS_DIG_SHA256, 0, &data, &signature) !=
      GNUTLS_E_SUCCESS) {
    setup_failed("signing with a test RSA key");
  }
  return take(signature);
}

std::string TestRsaKey::jwk(std::string_view kid, bool leading_zero) const {
  // OrderedJson keeps insertion order, so the text always reads kty, kid, use, alg, n, e.
  core::json::OrderedJson key;
  key["kty"] = "RSA";
  key["kid"] = kid;
  key["use"] = "sig";
  key["alg"] = "RS256";
  // With leading_zero, "n" encodes the modulus plus one 0x00 byte: 257 bytes for a 2048-bit key.
  key["n"] = core::encode_base64url(modulus(leading_zero));
  key["e"] = core::encode_base64url(exponent());
  return core::json::dump(key);
}

std::vector<std::uint8_t> pkcs1_sha256_encoding(std::string_view message, std::size_t length) {
  // DER of DigestInfo { sha256, NULL } up to the digest itself.
  static constexpr std::uint8_t kSha256Prefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60,
                                                   0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                                   0x01, 0x05, 0x00, 0x04, 0x20};
  const core::Sha256Digest digest = core::sha256(message);
  // info counts the DigestInfo prefix (19 bytes) plus the 32-byte digest, so 51 bytes.
  const std::size_t info = sizeof(kSha256Prefix) + digest.size();
  // The 11 is the 0x00 0x01 header, the 0x00 separator and at least 8 bytes of 0xff. The shortest
  // accepted length is therefore 62.
  if (length < info + 11) setup_failed("encoding a message for a too short RSA modulus");
  std::vector<std::uint8_t> encoded{0x00, 0x01};
  // Padding fills whatever remains. For length 256, that is 256 − 51 − 3 = 202 bytes of 0xff, and
  // 2 + 202 + 1 + 51 = 256 in total.
  encoded.insert(encoded.end(), length - info - 3, 0xff);
  encoded.push_back(0x00);
  encoded.insert(encoded.end(), std::begin(kSha256Prefix), std::end(kSha256Prefix));
  encoded.insert(encoded.end(), digest.begin(), digest.end());
  return encoded;
}

bool library_accepts_rs256(const std::vector<std::uint8_t>& modulus,
                           const std::vector<std::uint8_t>& exponent, std::string_view message,
                           const std::vector<std::uint8_t>& signature) {
  const auto datum = [](const auto& bytes) {
    return gnutls_datum_t{const_cast<unsigned char*>(bytes.data()),
                          static_cast<unsigned int>(bytes.size())};
  };
  gnutls_pubkey_t key = nullptr;
  if (gnutls_pubkey_init(&key) != GNUTLS_E_SUCCESS) setup_failed("making a GnuTLS public key");
  const gnutls_datum_t n = datum(modulus), e = datum(exponent), sig = datum(signature);
  const gnutls_datum_t data{reinterpret_cast<unsigned char*>(const_cast<char*>(message.data())),
                            static_cast<unsigned int>(message.size())};
  // A modulus or exponent that cannot be imported counts as a rejection, just like a failed
  // verification. Non-negative return codes count as acceptance.
  const bool accepted =
      gnutls_pubkey_import_rsa_raw(key, &n, &e) == GNUTLS_E_SUCCESS &&
      gnutls_pubkey_verify_data2(key, GNUTLS_SIGN_RSA_SHA256, 0, &data, &sig) >= 0;
  // The public key is freed on both the accept path and the reject path.
  gnutls_pubkey_deinit(key);
  return accepted;
}

std::string make_jws(std::string_view header, std::string_view claims, const TestRsaKey& key) {
  // The signature covers the ASCII text of the two base64url parts joined by a dot, not the raw
  // header and claims.
  std::string signed_part = core::encode_base64url(core::as_bytes(header)) + "." +
                            core::encode_base64url(core::as_bytes(claims));
  return signed_part + "." + core::encode_base64url(key.sign(signed_part));
}

}  // namespace j4::testing
