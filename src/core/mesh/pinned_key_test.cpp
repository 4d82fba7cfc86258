/*
 * Checks that raw_public_key lays out the header and then the key bytes. It checks that
 * verify_pinned_key and both verifier structs agree on exact, altered, truncated, extended and
 * bare inputs. It also checks the debug strings of both verifiers.
 */
#include "core/mesh/pinned_key.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace j4::core::mesh {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Consecutive bytes starting at `first`, so key_from(10) and key_from(11) differ in every byte.
PeerKey key_from(std::uint8_t first) {
  PeerKey key;
  std::iota(key.bytes.begin(), key.bytes.end(), first);
  return key;
}

Bytes presented(const PeerKey& key) {
  const RawPublicKey raw = raw_public_key(key);
  return Bytes(raw.begin(), raw.end());
}

TEST(RawPublicKey, IsTheEd25519SubjectPublicKeyInfo) {
  const PeerKey key = key_from(0);
  const Bytes raw = presented(key);
  ASSERT_EQ(raw.size(), 44u);
  const Bytes header = {0x30, 0x2A, 0x30, 0x05, 0x06, 0x03, 0x2B, 0x65, 0x70, 0x03, 0x21, 0x00};
  EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 12), header);
  EXPECT_EQ(Bytes(raw.begin() + 12, raw.end()), Bytes(key.bytes.begin(), key.bytes.end()));
}

TEST(VerifyPinnedKey, AcceptsOnlyThePinnedKeyInItsExactForm) {
  const PeerKey pinned = key_from(10);
  const Bytes good = presented(pinned);

  Bytes last_byte = good;
  // Flips the top bit of the last key byte, at the far end of the 32-byte comparison.
  last_byte.back() ^= 0x80;
  Bytes first_key_byte = good;
  // Index 12 is the first key byte, just after the header.
  first_key_byte[12] ^= 0x01;
  Bytes header_oid = good;
  header_oid[8] = 0x6E;  // X25519
  // Header bytes altered in place keep the size at 44, so these rows get past the size check and
  // reach the header comparison.
  Bytes header_length = good;
  header_length[1] = 0x2B;
  Bytes header_unused_bits = good;
  header_unused_bits[11] = 0x01;
  Bytes trailing = good;
  // One extra byte makes 45, which the size check refuses before any comparison.
  trailing.push_back(0);

  const struct {
    const char* what;
    Bytes raw;
    PinCheck expected;
  } cases[] = {
      {"the pinned key", good, PinCheck::Accepted},
      {"another key", presented(key_from(11)), PinCheck::NotPinned},
      {"last key byte changed", last_byte, PinCheck::NotPinned},
      {"first key byte changed", first_key_byte, PinCheck::NotPinned},
      {"header: other algorithm", header_oid, PinCheck::BadEncoding},
      {"header: other length", header_length, PinCheck::BadEncoding},
      {"header: unused bits", header_unused_bits, PinCheck::BadEncoding},
      {"trailing byte", trailing, PinCheck::BadEncoding},
      {"truncated", Bytes(good.begin(), good.end() - 1), PinCheck::BadEncoding},
      {"bare 32-byte key", Bytes(pinned.bytes.begin(), pinned.bytes.end()), PinCheck::BadEncoding},
      {"empty", {}, PinCheck::BadEncoding},
  };
  // Running all three checks on each row keeps both verifier structs tied to verify_pinned_key.
  for (const auto& c : cases) {
    EXPECT_EQ(verify_pinned_key(c.raw, pinned), c.expected) << c.what;
    EXPECT_EQ(PinnedClientKey{pinned}.verify(c.raw), c.expected) << c.what;
    EXPECT_EQ(PinnedServerKey{pinned}.verify(c.raw), c.expected) << c.what;
  }
}

TEST(PinnedVerifiers, DebugFormNamesTheVerifierAndItsKey) {
  const PeerKey pinned = key_from(0);
  EXPECT_EQ(PinnedClientKey{pinned}.debug_string(),
            "PinnedClientKey { pinned: ed25519:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8= }");
  EXPECT_EQ(PinnedServerKey{pinned}.debug_string(),
            "PinnedServerKey { pinned: ed25519:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8= }");
}

}  // namespace
}  // namespace j4::core::mesh
