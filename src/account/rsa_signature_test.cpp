#include "account/rsa_signature.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "testing/test_rsa_key.hpp"

namespace j4::account {
namespace {

using Bytes = std::vector<std::uint8_t>;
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

TEST(RsaSignature, AValidSignatureByTooSmallAKeyIsRefused) {
  const TestRsaKey small(1024);
  EXPECT_FALSE(verify_rs256(small.modulus(), small.exponent(), "m", small.sign("m")));
}

}  // namespace
}  // namespace j4::account
