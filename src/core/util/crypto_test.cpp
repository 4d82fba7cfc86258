/*
 * Checks SHA-256 against fixed vectors, compared as hex through to_hex, then to_hex's formatting,
 * and that random draws have the requested size and differ from each other.
 */
#include "core/util/crypto.hpp"

#include <gtest/gtest.h>

#include <string>

namespace j4::core {
namespace {

TEST(Sha256, MatchesKnownVectors) {
  struct Case {
    std::string input;
    std::string hex;
  };
  // The NUL case builds its string with an explicit length of 3, so the hash covers all three
  // bytes rather than stopping at the NUL.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // two blocks
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      // a NUL byte is data, not the end
      {std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_hex(sha256(c.input)), c.hex) << c.input;
  }
}

TEST(ToHex, IsLowerCaseWithLeadingZeros) {
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xf0, 0xff, 0xa5};
  EXPECT_EQ(to_hex(bytes), "000ff0ffa5");
  EXPECT_EQ(to_hex({}), "");
}

TEST(Random, FillsTheRequestedCount) {
  auto a = random_bytes(32);
  auto b = random_bytes(32);
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(a->size(), 32u);
  EXPECT_NE(*a, *b) << "two 256-bit draws are equal only if the generator is broken";
  EXPECT_NE(*a, Bytes(32, 0));

  // A zero count gives an empty success, and filling an empty span succeeds without touching the
  // generator.
  auto none = random_bytes(0);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(fill_random({}).has_value());
}

}  // namespace
}  // namespace j4::core
