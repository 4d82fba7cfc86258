/*
 * Checks version parsing and comparison, mostly by comparing published texts against this
 * program's own compiled build version through a parameterized table.
 */
#include "release/build_version.hpp"

#include <gtest/gtest.h>

namespace j4::release {
namespace {

struct NewerCase {
  const char* published;
  bool newer;
};

// Lets gtest name a failing parameter by its quoted text.
void PrintTo(const NewerCase& c, std::ostream* os) { *os << '"' << c.published << '"'; }

class IsNewerVersion : public ::testing::TestWithParam<NewerCase> {};

TEST_P(IsNewerVersion, ComparedWithThisBuild) {
  const auto& c = GetParam();
  EXPECT_EQ(is_newer_version(c.published), c.newer) << '"' << c.published << '"';
}

// The expected answers follow from the compiled build version "0.1.0+preview182". A larger core,
// or core 0.1.0 with a build above 182, is newer. "0.1.0+preview+183" is newer because parse_u64
// drops the one leading "+". "+0.+1.+1" is not newer: it has no "+preview", so its core is cut at
// the first "+" to the empty text, which does not parse. The padded texts are newer because the
// whole text is trimmed of Unicode white space, including the no-break space.
INSTANTIATE_TEST_SUITE_P(
    PublishedTexts, IsNewerVersion,
    ::testing::Values(NewerCase{"0.1.1", true}, NewerCase{"1.0.0", true}, NewerCase{"0.0.9", false},
                      NewerCase{"0.1.0", false}, NewerCase{"0.1.0+preview183", true},
                      NewerCase{"0.1.0+preview182", false}, NewerCase{"0.1.0+preview181", false},
                      NewerCase{"0.1.0+preview", false}, NewerCase{"0.1.0+preview18x", false},
                      NewerCase{"0.1.0+beta.7", false}, NewerCase{"0.1.1+beta.7", true},
                      NewerCase{"0.2", false}, NewerCase{"0.2.0.1", false},
                      NewerCase{"x0.2.0", false}, NewerCase{" \t\n", false}, NewerCase{"", false},
                      NewerCase{" 0.1.1\n", true},
                      NewerCase{"\u3000"
                                "0.1.1\u00a0",
                                true},
                      NewerCase{"+0.+1.+1", false}, NewerCase{"0.1.0+preview+183", true},
                      NewerCase{"0.1.0+preview-1", false},
                      NewerCase{"0.1.0+preview18446744073709551616", false},
                      NewerCase{"18446744073709551616.0.0", false}));

// A running text that fails to parse, or has only two parts, makes every answer false.
TEST(IsNewerVersion, RunningBuildThatDoesNotParseIsNeverOlder) {
  EXPECT_FALSE(is_newer_version("9.9.9", "garbage"));
  EXPECT_FALSE(is_newer_version("9.9.9", "1.2"));
  EXPECT_TRUE(is_newer_version("1.2.4", "1.2.3"));
  // Equal cores: only two build numbers can order the releases.
  EXPECT_FALSE(is_newer_version("1.2.3+preview9", "1.2.3"));
}

// Shows that only the first "+preview" splits off the build; an earlier "+rc.1" stays in the core.
TEST(ParseBuildVersion, SplitsCoreAndBuildNumber) {
  EXPECT_EQ(parse_build_version("0.1.0+preview182"), (BuildVersion{"0.1.0", 182}));
  EXPECT_EQ(parse_build_version("2.0.0+rc.1+preview7"), (BuildVersion{"2.0.0+rc.1", 7}));
  EXPECT_EQ(parse_build_version("1.0.0+beta"), (BuildVersion{"1.0.0", std::nullopt}));
  EXPECT_EQ(parse_build_version("1.0.0"), (BuildVersion{"1.0.0", std::nullopt}));
  EXPECT_FALSE(parse_build_version("1.0.0+preview"));
}

// The largest 64-bit value still parses. The bad list covers missing, extra and empty parts,
// signs, trailing letters and a leading space, since the core parser does not trim.
TEST(ParseVersionCore, NeedsThreeUnsignedParts) {
  EXPECT_EQ(parse_version_core("1.22.333"), (VersionCore{1, 22, 333}));
  EXPECT_EQ(parse_version_core("18446744073709551615.0.0"),
            (VersionCore{18446744073709551615ull, 0, 0}));
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "1..3", "1.2.", ".1.2", "1.-2.3", "1.2.3a",
                          "++1.2.3", "+.2.3", " 1.2.3"}) {
    EXPECT_FALSE(parse_version_core(bad)) << bad;
  }
}

}  // namespace
}  // namespace j4::release
