/*
 * Tests the key-pair layout against a published Ed25519 vector, round-trips a generated pair
 * through base64 text, and lists malformed documents that loading must refuse.
 */
#include "core/mesh/mesh_key_pair.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "core/mesh/ed25519_key.hpp"
#include "core/util/base64.hpp"

namespace j4::core::mesh {
namespace {

using Bytes = std::vector<std::uint8_t>;

// RFC 8032 test vector 1.
constexpr std::string_view kRfcSeedHex =
    "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
constexpr std::string_view kRfcPublicHex =
    "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

// Reads two hex digits per byte; an odd final digit is ignored.
Bytes from_hex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Builds the 83-byte layout by hand (16 header bytes, seed, 3 tag bytes, public key),
// independently of the constants in mesh_key_pair.cpp.
Bytes v2_document(const Bytes& seed, const Bytes& public_key) {
  Bytes doc = {0x30, 0x51, 0x02, 0x01, 0x01, 0x30, 0x05, 0x06,
               0x03, 0x2B, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};
  doc.insert(doc.end(), seed.begin(), seed.end());
  doc.insert(doc.end(), {0x81, 0x21, 0x00});
  doc.insert(doc.end(), public_key.begin(), public_key.end());
  return doc;
}

Bytes rfc_document() { return v2_document(from_hex(kRfcSeedHex), from_hex(kRfcPublicHex)); }

// Checks the derivation function alone, before any layout is involved.
TEST(MeshKeyPair, DerivesTheRfc8032PublicKey) {
  const Bytes seed = from_hex(kRfcSeedHex);
  const auto derived =
      derive_ed25519_public_key(std::span<const std::uint8_t, 32>(seed.data(), 32));
  ASSERT_TRUE(derived);
  EXPECT_EQ(Bytes(derived->bytes.begin(), derived->bytes.end()), from_hex(kRfcPublicHex));
}

TEST(MeshKeyPair, LoadsAVersionTwoDocument) {
  const Bytes doc = rfc_document();
  ASSERT_EQ(doc.size(), kMeshKeyDocumentSize);
  const auto pair = load_mesh_key_pair(doc);
  ASSERT_TRUE(pair);
  EXPECT_EQ(Bytes(pair->document().begin(), pair->document().end()), doc);
  EXPECT_EQ(Bytes(pair->public_key().bytes.begin(), pair->public_key().bytes.end()),
            from_hex(kRfcPublicHex));
  EXPECT_EQ(Bytes(pair->seed().begin(), pair->seed().end()), from_hex(kRfcSeedHex));
}

// Base64 stands in for the text form the document is stored in; the decoded bytes must load back
// to the same public key.
TEST(MeshKeyPair, GeneratedPairSurvivesStorageAsText) {
  const auto generated = generate_mesh_key_pair();
  ASSERT_TRUE(generated);
  EXPECT_EQ(generated->document().size(), kMeshKeyDocumentSize);

  const std::string stored = encode_base64(generated->document());
  const auto bytes = decode_base64(stored);
  ASSERT_TRUE(bytes);
  const auto loaded = load_mesh_key_pair(*bytes);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->public_key(), generated->public_key());
  EXPECT_EQ(Bytes(loaded->document().begin(), loaded->document().end()), *bytes);
}

// Two draws yielding the same public key would mean the seed was not freshly random.
TEST(MeshKeyPair, GeneratesDistinctKeys) {
  const auto a = generate_mesh_key_pair();
  const auto b = generate_mesh_key_pair();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->public_key(), b->public_key());
}

TEST(MeshKeyPair, RefusesDocumentsOtherThanAMatchingVersionTwo) {
  const Bytes good = rfc_document();
  const Bytes seed = from_hex(kRfcSeedHex);

  // Only 48 bytes, so it fails the size check.
  Bytes v1 = {0x30, 0x2E, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06,
              0x03, 0x2B, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};
  v1.insert(v1.end(), seed.begin(), seed.end());

  Bytes v1_marked_as_v2 = good;
  // Byte 4 is the version integer inside the header, so the header comparison fails even though
  // the size is right.
  v1_marked_as_v2[4] = 0x00;

  Bytes other_public_key = good;
  // Bytes 51 to 82 are the public key: the layout still parses, but the key-match check fails.
  for (std::size_t i = 51; i < good.size(); ++i) other_public_key[i] ^= 0x5A;

  Bytes one_public_bit = good;
  one_public_bit.back() ^= 0x01;

  Bytes other_seed = good;
  // Byte 16 is the first seed byte. The seed then derives a different key from the one stored.
  other_seed[16] ^= 0x01;

  Bytes x25519 = good;
  // Byte 11 lies inside the algorithm identifier, so the header comparison fails.
  x25519[11] = 0x6E;  // OID 1.3.101.110

  Bytes trailing = good;
  trailing.push_back(0x00);

  Bytes wrong_public_tag = good;
  // Byte 48 is the first tag byte, between the seed and the public key.
  wrong_public_tag[48] = 0xA1;

  const struct {
    const char* what;
    Bytes doc;
  } cases[] = {
      {"empty", {}},
      {"version 1 (48 bytes, no public key)", v1},
      {"version field 0 in an 83-byte document", v1_marked_as_v2},
      {"public key replaced", other_public_key},
      {"one bit of the public key changed", one_public_bit},
      {"seed changed", other_seed},
      {"X25519 algorithm", x25519},
      {"trailing byte", trailing},
      {"truncated", Bytes(good.begin(), good.end() - 1)},
      {"public key under another tag", wrong_public_tag},
  };
  // Each case must fail with LinkKeyUnavailable specifically; any other code would fail the test.
  for (const auto& c : cases) {
    const auto loaded = load_mesh_key_pair(c.doc);
    ASSERT_FALSE(loaded) << c.what;
    EXPECT_EQ(loaded.error(), MeshErrorCode::LinkKeyUnavailable) << c.what;
  }
}

}  // namespace
}  // namespace j4::core::mesh
