/*
 * Checks the text form of peer keys: the exact encoding and length for a known key, round trips,
 * ignored surrounding white space, and texts the parser must refuse.
 */
#include "core/mesh/peer_key.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace j4::core::mesh {
namespace {

// Bytes 0 to 31 in order, a key whose encoding the tests can pin exactly.
PeerKey counting_key() {
  PeerKey key;
  std::iota(key.bytes.begin(), key.bytes.end(), std::uint8_t{0});
  return key;
}

TEST(PeerKeyText, EncodesAsPrefixedPaddedBase64) {
  const std::string text = encode_public_key(counting_key());
  EXPECT_EQ(text, "ed25519:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");
  EXPECT_EQ(text.size(), 52u);
}

TEST(PeerKeyText, RoundTrips) {
  PeerKey key;
  key.bytes.fill(0xFF);
  EXPECT_EQ(parse_public_key(encode_public_key(key)), key);
  EXPECT_EQ(parse_public_key(encode_public_key(counting_key())), counting_key());
}

TEST(PeerKeyText, SurroundingWhiteSpaceIsIgnored) {
  EXPECT_EQ(parse_public_key(" \t" + encode_public_key(counting_key()) + "\r\n"), counting_key());
}

TEST(PeerKeyText, RefusesOtherTexts) {
  const std::string good = encode_public_key(counting_key());
  // Drops the 8-character prefix and keeps only the base64 body.
  const std::string body = good.substr(8);
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"prefix only", "ed25519:"},
      {"no prefix", body},
      {"upper-case prefix", "ED25519:" + body},
      {"other algorithm", "x25519:" + body},
      {"missing final padding", good.substr(0, good.size() - 1)},
      {"URL-safe alphabet", "ed25519:" + std::string(42, '_') + "A="},
      {"non-zero trailing bits", good.substr(0, good.size() - 2) + "f="},
      {"31 bytes", "ed25519:" + std::string(40, 'A') + "AA=="},
      {"33 bytes", "ed25519:" + std::string(44, 'A')},
      {"inner space", good.substr(0, 20) + " " + good.substr(20)},
  };
  // The refused rows cover a wrong or missing prefix, base64 that is not canonical (no final
  // padding, URL-safe alphabet, non-zero trailing bits), decoded lengths of 31 and 33 bytes, and
  // white space inside the text.
  for (const auto& c : cases) {
    EXPECT_FALSE(parse_public_key(c.text)) << c.what;
  }
}

}  // namespace
}  // namespace j4::core::mesh
