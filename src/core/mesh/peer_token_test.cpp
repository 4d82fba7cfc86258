/*
 * Checks the credential parser against the build's prefix rather than a fixed string. It covers
 * the prefix's shape, a plain parse, underscores kept in the secret, and trimmed white space
 * including non-ASCII white space. It also covers malformed texts the parser must refuse.
 */
#include "core/mesh/peer_token.hpp"

#include <gtest/gtest.h>

#include <string>

namespace j4::core::mesh {
namespace {

// Exactly the minimum secret length, so the valid cases sit on the boundary; the 42-character case
// falls just under it.
const std::string kSecret43(43, 'A');

std::string token(std::string_view peer_id, std::string_view secret) {
  return std::string(peer_token_prefix()) + std::string(peer_id) + "_" + std::string(secret);
}

TEST(PeerToken, PrefixHasTheCredentialForm) {
  const auto prefix = peer_token_prefix();
  ASSERT_EQ(prefix.size(), 4u);
  EXPECT_EQ(prefix.back(), '_');
}

TEST(PeerToken, ParsesPeerIdAndSecret) {
  const auto parsed = parse_peer_token(token("peer-01", kSecret43));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->peer_id, "peer-01");
  EXPECT_EQ(parsed->secret, kSecret43);
}

TEST(PeerToken, UnderscoresAfterThePeerIdBelongToTheSecret) {
  const std::string secret = "ab_cd-" + std::string(40, 'z');
  const auto parsed = parse_peer_token(token("p7", secret));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->peer_id, "p7");
  EXPECT_EQ(parsed->secret, secret);
}

TEST(PeerToken, SurroundingWhiteSpaceIsIgnored) {
  const auto parsed = parse_peer_token("  \t" + token("p", kSecret43) + "\n");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->peer_id, "p");
  EXPECT_EQ(parsed->secret, kSecret43);
  // U+3000 IDEOGRAPHIC SPACE is Unicode white space too.
  EXPECT_TRUE(parse_peer_token("\u3000" + token("p", kSecret43) + "\u3000"));
}

TEST(PeerToken, RefusesMalformedCredentials) {
  const std::string prefix(peer_token_prefix());
  std::string other_prefix = prefix;
  // Only the first character changes, to 'y' when it already is 'x', so the result always differs
  // from the real prefix.
  other_prefix[0] = static_cast<char>(other_prefix[0] == 'x' ? 'y' : 'x');
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"prefix only", prefix},
      {"other prefix", other_prefix + "p_" + kSecret43},
      {"no underscore after the prefix", prefix + "peer" + kSecret43},
      {"empty peer id", prefix + "_" + kSecret43},
      {"peer id with a dot", token("pe.er", kSecret43)},
      {"peer id with a space", token("pe er", kSecret43)},
      {"peer id with non-ASCII", token("p\xC3\xA9", kSecret43)},
      {"secret of 42 characters", token("p", std::string(42, 'A'))},
      {"secret with '+'", token("p", "+" + std::string(42, 'A'))},
      {"secret with '='", token("p", std::string(43, 'A') + "=")},
      {"secret with inner space", token("p", std::string(20, 'A') + " " + std::string(23, 'A'))},
  };
  // The case with no underscore fails even though the prefix itself ends in '_', because the
  // search starts after the prefix. '+' and '=' are standard base64 characters that lie outside
  // the accepted URL-safe set.
  for (const auto& c : cases) {
    EXPECT_FALSE(parse_peer_token(c.text)) << c.what;
  }
}

}  // namespace
}  // namespace j4::core::mesh
