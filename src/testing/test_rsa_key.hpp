#pragma once
// RSA keys made at run time for tests of RS256 signatures, and the compact
// JWS and JSON Web Key texts built with them.
//
//   const TestRsaKey& key = TestRsaKey::shared();
//   std::string token = make_jws(R"({"alg":"RS256","kid":"k1"})", claims, key);
//   std::string jwk = key.jwk("k1");  // {"kty":"RSA","kid":"k1","n":...,"e":...}

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace j4::testing {

class TestRsaKey {
 public:
  // A new key of `bits` bits; aborts the test program when none can be made.
  explicit TestRsaKey(unsigned bits);
  ~TestRsaKey();
  TestRsaKey(const TestRsaKey&) = delete;
  TestRsaKey& operator=(const TestRsaKey&) = delete;

  // One 2048-bit key per test program, made on first use and never destroyed.
  static const TestRsaKey& shared();

  // The big-endian modulus, with one leading zero byte added when asked.
  std::vector<std::uint8_t> modulus(bool leading_zero = false) const;
  std::vector<std::uint8_t> exponent() const;
  // RSASSA-PKCS1-v1_5 with SHA-256 over `message`.
  std::vector<std::uint8_t> sign(std::string_view message) const;

  // The public key as a JSON Web Key object text with kty "RSA", the kid, and
  // "n" and "e" in unpadded base64url.
  std::string jwk(std::string_view kid, bool leading_zero = false) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The RSASSA-PKCS1-v1_5 encoding of `message` with SHA-256 (RFC 8017, 9.2),
// `length` bytes: what a valid signature raised to the public exponent gives,
// and so the whole "signature" under an exponent of 1. Aborts the test program
// when `length` is too short for it.
std::vector<std::uint8_t> pkcs1_sha256_encoding(std::string_view message, std::size_t length);

// GnuTLS's own verdict on an RS256 signature under the raw key (modulus,
// exponent), with no check of the key beyond the library's: a forgery it
// accepts is one that only the product's own key checks can refuse.
bool library_accepts_rs256(const std::vector<std::uint8_t>& modulus,
                           const std::vector<std::uint8_t>& exponent, std::string_view message,
                           const std::vector<std::uint8_t>& signature);

// base64url(header) "." base64url(claims) "." base64url(RS256 signature of
// the first two), for header and claims given as the exact bytes to encode.
std::string make_jws(std::string_view header, std::string_view claims, const TestRsaKey& key);

}  // namespace j4::testing
