#include "account/rsa_signature.hpp"

#include <gnutls/gnutls.h>
#include <gtest/gtest.h>

#include <vector>

#include "testing/test_rsa_key.hpp"

namespace j4::account {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::pkcs1_sha256_encoding;
using testing::TestRsaKey;

// A big-endian number of exactly `bits` significant bits behind `zeros` zero bytes.
Bytes number_of_bits(std::size_t bits, std::size_t zeros = 0) {
  Bytes out(zeros, 0);
  if (bits == 0) return out;
  out.push_back(static_cast<std::uint8_t>(1u << ((bits - 1) % 8)));
  out.insert(out.end(), (bits - 1) / 8, 0xA5);
  return out;
}

TEST(RsaSignature, CountsSignificantBitsPastLeadingZeros) {
  EXPECT_EQ(significant_bits(Bytes{}), 0u);
  EXPECT_EQ(significant_bits(Bytes{0, 0}), 0u);
  EXPECT_EQ(significant_bits(Bytes{0x01}), 1u);
  EXPECT_EQ(significant_bits(Bytes{0x00, 0x80, 0x00}), 16u);
  EXPECT_EQ(significant_bits(Bytes{0x7F, 0xFF}), 15u);
  for (std::size_t bits : {1u, 8u, 9u, 2047u, 2048u, 8193u}) {
    EXPECT_EQ(significant_bits(number_of_bits(bits, 1)), bits) << bits;
  }
}

TEST(RsaSignature, ModulusSizeBoundsCountBitsNotBytes) {
  const struct {
    std::size_t bits;
    std::size_t zeros;
    bool accepted;
  } cases[] = {
      {2047, 0, false}, {2048, 0, true}, {2048, 1, true},  {2049, 0, true},
      {8192, 0, true},  {8192, 1, true}, {8193, 0, false}, {2041, 8, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(accepted_rsa_modulus(number_of_bits(c.bits, c.zeros)), c.accepted)
        << c.bits << " bits behind " << c.zeros << " zero bytes";
  }
}

TEST(RsaSignature, VerifiesRs256WithOrWithoutALeadingZeroInTheModulus) {
  const TestRsaKey& key = TestRsaKey::shared();
  const Bytes signature = key.sign("header.claims");
  EXPECT_TRUE(verify_rs256(key.modulus(false), key.exponent(), "header.claims", signature));
  EXPECT_TRUE(verify_rs256(key.modulus(true), key.exponent(), "header.claims", signature));
}

TEST(RsaSignature, RefusesWrongMessagesSignaturesAndKeys) {
  const TestRsaKey& key = TestRsaKey::shared();
  const Bytes signature = key.sign("header.claims");
  EXPECT_FALSE(verify_rs256(key.modulus(), key.exponent(), "header.claimz", signature));

  Bytes flipped = signature;
  flipped.back() ^= 1;
  EXPECT_FALSE(verify_rs256(key.modulus(), key.exponent(), "header.claims", flipped));

  Bytes padded = signature;  // the same number, one byte longer than the modulus
  padded.insert(padded.begin(), 0);
  EXPECT_FALSE(verify_rs256(key.modulus(), key.exponent(), "header.claims", padded));
  EXPECT_FALSE(verify_rs256(key.modulus(), key.exponent(), "header.claims", Bytes{}));

  const TestRsaKey other(2048);
  EXPECT_FALSE(verify_rs256(other.modulus(), other.exponent(), "header.claims", signature));
  EXPECT_FALSE(verify_rs256(key.modulus(), Bytes{}, "header.claims", signature));
}

TEST(RsaSignature, ExponentBoundsAreOddFromThreeToBelowTheModulus) {
  const Bytes modulus{0x01, 0x00, 0x01};  // 65537
  const struct {
    Bytes exponent;
    bool accepted;
  } cases[] = {
      {{}, false},
      {{0}, false},
      {{1}, false},
      {{2}, false},
      {{3}, true},
      {{0, 0, 3}, true},
      {{4}, false},
      {{0xFF, 0xFE}, false},
      {{0xFF, 0xFF}, true},
      {{0, 0xFF, 0xFF}, true},
      {{0x01, 0x00, 0x00}, false},
      {{0x01, 0x00, 0x01}, false},
      {{0x01, 0x00, 0x03}, false},
      {{0x01, 0x00, 0x00, 0x01}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(accepted_rsa_exponent(c.exponent, modulus), c.accepted)
        << ::testing::PrintToString(c.exponent);
  }
  EXPECT_TRUE(accepted_rsa_exponent(Bytes{0x01, 0x00, 0x01}, Bytes{0, 0x01, 0x00, 0x03}));
}

// The 2048-bit prime of the ffdhe2048 group, P. For a prime modulus x^P = x,
// so under e = P (or e = 2P - 1) every number below P is its own signature. P
// is a safe prime, P = 3 mod 4, so (P + 1) / 2 is even, and a square x below P
// has x^((P + 1) / 2) = x: an even exponent under which such a number is its
// own signature too.
Bytes ffdhe2048_prime() {
  const gnutls_datum_t& p = gnutls_ffdhe_2048_group_prime;
  Bytes prime(p.data, p.data + p.size);
  while (!prime.empty() && prime.front() == 0) prime.erase(prime.begin());
  return prime;
}

// (x + 1) / 2 of an odd big-endian number.
Bytes half_of_next(Bytes x) {
  for (auto byte = x.rbegin(); byte != x.rend() && ++*byte == 0; ++byte) {
  }
  unsigned carry = 0;
  for (std::uint8_t& byte : x) {
    const unsigned next_carry = byte & 1u;
    byte = static_cast<std::uint8_t>((byte >> 1) | (carry << 7));
    carry = next_carry;
  }
  return x;
}

// 2x - 1 of an odd big-endian number: 2(x - 1) + 1.
Bytes twice_less_one(Bytes x) {
  x.back() &= 0xFE;
  unsigned carry = 0;
  for (auto byte = x.rbegin(); byte != x.rend(); ++byte) {
    const unsigned next_carry = *byte >> 7;
    *byte = static_cast<std::uint8_t>((*byte << 1) | carry);
    carry = next_carry;
  }
  if (carry != 0) x.insert(x.begin(), 1);
  x.back() |= 1;
  return x;
}

TEST(RsaSignature, OnlyAnOddExponentFromThreeToBelowTheModulusIsTaken) {
  const TestRsaKey& key = TestRsaKey::shared();
  const Bytes prime = ffdhe2048_prime();
  ASSERT_EQ(significant_bits(prime), 2048u);
  // Each "signature" is the encoded message itself: a forgery that needs no
  // private key and that GnuTLS alone accepts.
  const struct {
    const char* name;
    Bytes modulus;
    Bytes exponent;
    std::string message;
  } forgeries[] = {
      {"e = 1", key.modulus(), Bytes{1}, "header.claims"},
      {"e = 1 behind zero bytes", key.modulus(), Bytes{0, 0, 1}, "header.claims"},
      // The message is one whose encoding is a square modulo P.
      {"an even e", prime, half_of_next(prime), "header.claims-2"},
      {"e = n", prime, prime, "header.claims"},
      {"e > n", prime, twice_less_one(prime), "header.claims"},
  };
  for (const auto& forged : forgeries) {
    SCOPED_TRACE(forged.name);
    const Bytes signature = pkcs1_sha256_encoding(forged.message, 256);
    ASSERT_TRUE(
        testing::library_accepts_rs256(forged.modulus, forged.exponent, forged.message, signature));
    EXPECT_FALSE(verify_rs256(forged.modulus, forged.exponent, forged.message, signature));
  }
  // A leading zero byte does not change the real key's exponent.
  Bytes exponent = key.exponent();
  exponent.insert(exponent.begin(), 0);
  EXPECT_TRUE(verify_rs256(key.modulus(), exponent, "m", key.sign("m")));
}

TEST(RsaSignature, AValidSignatureByTooSmallAKeyIsRefused) {
  const TestRsaKey small(1024);
  EXPECT_FALSE(verify_rs256(small.modulus(), small.exponent(), "m", small.sign("m")));
}

}  // namespace
}  // namespace j4::account
