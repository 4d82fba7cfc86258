/*
 * Checks trimming with ASCII and wider Unicode white space, and checks slash trimming down to an
 * empty result.
 */
#include "relay/text_rules.hpp"

#include <gtest/gtest.h>

namespace j4::relay {
namespace {

TEST(TextRulesTest, TrimmedNonEmpty) {
  EXPECT_EQ(trimmed_non_empty(" \t abc \u3000"), "abc");
  // The ideographic space and the em space count as white space, so a text of only those yields no
  // value.
  EXPECT_EQ(trimmed_non_empty(" \u3000\u2003\n"), std::nullopt);
  EXPECT_EQ(trimmed_non_empty(""), std::nullopt);
}

TEST(TextRulesTest, TrimTrailingSlashes) {
  EXPECT_EQ(trim_trailing_slashes("http://h///"), "http://h");
  EXPECT_EQ(trim_trailing_slashes("http://h"), "http://h");
  EXPECT_EQ(trim_trailing_slashes("///"), "");
}

}  // namespace
}  // namespace j4::relay
