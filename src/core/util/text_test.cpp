/*
 * Tests of the UTF-8 helpers. They cover trimming over every White_Space code point and its near
 * neighbours, decoding at each encoding-length boundary, and maximal-subpart replacement with its
 * effect on the code point and UTF-16 counts. They also cover byte-limited and code-point-limited
 * prefixes, ICU lower-casing and ASCII-only case comparison.
 */
#include "core/util/text.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace j4::core {
namespace {

// Encodes one code point through append_utf8, so the tests can build texts from values.
std::string utf8(char32_t cp) {
  std::string out;
  append_utf8(out, cp);
  return out;
}

// "U+00A0", for failure messages.
std::string label(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

// The Unicode White_Space property, every code point of it.
const std::vector<char32_t> kWhiteSpace = {0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085,
                                           0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                           0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                           0x2029, 0x202F, 0x205F, 0x3000};

// Neighbours of the white space, and look-alikes that are not white space
// (zero-width space, Mongolian vowel separator, byte-order mark).
const std::vector<char32_t> kNotWhiteSpace = {
    0x0000, 0x0008, 0x000E, 0x001F, 0x0021, 0x0084, 0x0086, 0x009F, 0x00A1, 0x167F, 0x1681, 0x1FFF,
    0x200B, 0x180E, 0xFEFF, 0x2027, 0x202A, 0x202E, 0x2030, 0x205E, 0x2060, 0x2FFF, 0x3001, 0x0041};

TEST(UnicodeSpace, EveryWhiteSpaceCodePointIsTrimmed) {
  for (char32_t cp : kWhiteSpace) {
    const std::string s = utf8(cp);
    EXPECT_TRUE(is_unicode_space(cp)) << label(cp);
    // Copies at the ends and doubled copies are removed, while the copy between a and b stays:
    // trim works only at the ends.
    EXPECT_EQ(trim(s + "a" + s + "b" + s + s), "a" + s + "b") << label(cp);
    EXPECT_EQ(trim_start(s + "a" + s), "a" + s) << label(cp);
    EXPECT_EQ(trim_end(s + "a" + s), s + "a") << label(cp);
    EXPECT_TRUE(is_blank(s + s)) << label(cp);
    EXPECT_EQ(trimmed_or_none(s), std::nullopt) << label(cp);
  }
}

TEST(UnicodeSpace, OtherCodePointsAreKept) {
  for (char32_t cp : kNotWhiteSpace) {
    const std::string s = utf8(cp);
    EXPECT_FALSE(is_unicode_space(cp)) << label(cp);
    EXPECT_EQ(trim(s), s) << label(cp);
    // The plain spaces around the code point are removed and the code point is kept, so trimming
    // stops at it from both sides.
    EXPECT_EQ(trim(" " + s + " "), s) << label(cp);
    EXPECT_FALSE(is_blank(s)) << label(cp);
  }
}

TEST(Trim, MixedRunsAndEmptyText) {
  EXPECT_EQ(trim("\t\u3000 \u00a0hello world\u2029\r\n"), "hello world");
  EXPECT_EQ(trim(""), "");
  EXPECT_TRUE(is_blank(""));
  EXPECT_EQ(trimmed_or_none("  a b  "), "a b");
  EXPECT_EQ(trimmed_or_none(""), std::nullopt);
}

TEST(Trim, StopsAtInvalidUtf8) {
  // An invalid byte stops trimming from either side, but the spaces outside it still go.
  EXPECT_EQ(trim(" \xff "), "\xff");
  EXPECT_EQ(trim("\xa0x\xa0"), "\xa0x\xa0") << "a lone continuation byte is not U+00A0";
  EXPECT_EQ(trim_end("x\x80\xe2\x80\x80"), "x\x80") << "U+2000 after a stray continuation byte";
  // trim_end finds the lead E2 but cannot decode the truncated sequence, so it removes nothing.
  EXPECT_EQ(trim_end("x\xe2\x80"), "x\xe2\x80") << "a truncated U+2000";
  EXPECT_EQ(trim_start("\xe2\x80x"), "\xe2\x80x");
  // All five are continuation bytes: the backward search gives up after four and removes nothing.
  EXPECT_EQ(trim_end("\x80\x80\x80\x80\x80"), "\x80\x80\x80\x80\x80");
  // C2 with nothing after it is invalid, so trim_start stops before it.
  EXPECT_FALSE(is_blank(" \xc2"));
}

TEST(Utf8, AppendAndDecodeRoundTripAtEveryLengthBoundary) {
  // The values sit at each end of the one-, two-, three- and four-byte ranges and on either side
  // of the surrogate block. Each must decode back and use exactly its own bytes.
  for (char32_t cp : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFDu, 0xFFFFu,
                      0x10000u, 0x10FFFFu}) {
    const std::string s = utf8(cp);
    std::size_t pos = 0;
    EXPECT_EQ(next_code_point(s, pos), cp) << label(cp);
    EXPECT_EQ(pos, s.size());
    EXPECT_TRUE(is_valid_utf8(s)) << label(cp);
  }
  EXPECT_EQ(utf8(0x20AC), "\xe2\x82\xac");
  EXPECT_EQ(utf8(0x1F600), "\xf0\x9f\x98\x80");
}

TEST(Utf8, NextCodePointLeavesThePositionOnFailure) {
  const std::string s = "a\xc3";
  std::size_t pos = 1;
  EXPECT_EQ(next_code_point(s, pos), std::nullopt);
  EXPECT_EQ(pos, 1u);
  // pos 2 equals the size, so the call returns at its first check.
  pos = 2;
  EXPECT_EQ(next_code_point(s, pos), std::nullopt) << "past the end";
}

struct Decoding {
  const char* name;
  std::string bytes;
  std::string lossy;  // what decode_utf8_lossy gives
};

// U+FFFD as it appears in the expected texts.
#define R "\xef\xbf\xbd"

class InvalidUtf8 : public ::testing::TestWithParam<Decoding> {};

// Each U+FFFD in the replaced text is one code point and one UTF-16 unit. So counting the raw
// bytes must give the same numbers as counting the replacement.
TEST_P(InvalidUtf8, IsRefusedCountedAndReplacedByMaximalSubpart) {
  const auto& c = GetParam();
  EXPECT_FALSE(is_valid_utf8(c.bytes));
  EXPECT_EQ(decode_utf8_lossy(c.bytes), c.lossy);
  ASSERT_TRUE(is_valid_utf8(c.lossy));
  // Counting agrees with what the replaced text holds.
  EXPECT_EQ(count_code_points(c.bytes), count_code_points(c.lossy));
  EXPECT_EQ(utf16_length(c.bytes), utf16_length(c.lossy));
}

// Each R marks one maximal subpart. E0 accepts only A0 to BF second, so in E0 80 AF every byte is
// a subpart of its own. A truncated E2 82 at the end is one subpart. In the standard example, F1
// 80 80 and E1 80 each stop at the next lead, and 80 BF gives two.
INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidUtf8,
    ::testing::Values(Decoding{"OverlongTwoByte", "\xc0\xaf", R R},
                      Decoding{"OverlongC1", "a\xc1\xbf", "a" R R},
                      Decoding{"OverlongThreeByte", "\xe0\x80\xaf", R R R},
                      Decoding{"OverlongThreeByteHigh", "\xe0\x9f\xbf", R R R},
                      Decoding{"OverlongFourByte", "\xf0\x8f\xbf\xbf", R R R R},
                      Decoding{"HighSurrogate", "\xed\xa0\x80", R R R},
                      Decoding{"LowSurrogate", "x\xed\xbf\xbfy", "x" R R R "y"},
                      Decoding{"AboveMax", "\xf4\x90\x80\x80", R R R R},
                      Decoding{"F5Lead", "\xf5\x80\x80\x80", R R R R}, Decoding{"FF", "\xff", R},
                      Decoding{"TruncatedTwoByte", "ab\xc3", "ab" R},
                      Decoding{"TruncatedThreeByte", "\xe2\x82", R},
                      Decoding{"TruncatedFourByteThenAscii",
                               "\xf0\x9f\x98"
                               "A",
                               R "A"},
                      Decoding{"LoneContinuation", "\x80", R},
                      Decoding{"MissingContinuation",
                               "\xc3"
                               "A",
                               R "A"},
                      // The example of the Unicode standard for U+FFFD substitution.
                      Decoding{"StandardExample",
                               "a\xf1\x80\x80\xe1\x80\xc2"
                               "b\x80"
                               "c\x80\xbf"
                               "d",
                               "a" R R R "b" R "c" R R "d"}),
    [](const auto& info) { return std::string(info.param.name); });

#undef R

TEST(Utf8, CountsCodePointsAndUtf16Units) {
  struct Case {
    std::string text;
    std::size_t code_points;
    std::size_t utf16;
  };
  // A truncated four-byte sequence counts once. ED A0 80 is three subparts, because ED allows only
  // 80 to 9F second.
  const Case cases[] = {{"", 0, 0},
                        {"abc", 3, 3},
                        {"\xc3\xa9\xe2\x82\xac", 2, 2},
                        {"\xf0\x9f\x98\x80", 1, 2},
                        {"a\xf0\x9f\x98\x80z", 3, 4},
                        {"\xf0\x9f\x98", 1, 1},
                        {"\xed\xa0\x80", 3, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(count_code_points(c.text), c.code_points) << c.text;
    EXPECT_EQ(utf16_length(c.text), c.utf16) << c.text;
  }
}

TEST(Utf8, APrefixNeverEndsInsideASequence) {
  // In the last row the lead found is "a", whose one-byte sequence ends before the cut, so the cut
  // stays at max_bytes.
  const struct {
    std::string text;
    std::size_t max_bytes;
    std::string kept;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abc", 10, "abc"},
      {"abc", 0, ""},
      {"a\xc3\xa9", 2, "a"},         // é straddles the cut
      {"\xf0\x9f\x98\x80z", 3, ""},  // so does a four-byte sequence
      {"\xf0\x9f\x98\x80z", 4, "\xf0\x9f\x98\x80"},
      {"a\x80\x80\x80\x80\x80", 3, "a\x80\x80"},  // no sequence to keep whole
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_prefix(c.text, c.max_bytes), c.kept) << c.text << " " << c.max_bytes;
  }
}

TEST(Utf8, AShortenedTextSaysItWasCutAndKeepsWholeSequences) {
  // A text within the limit gets no mark, even at 0. When é is dropped whole, the result is
  // shorter than max_bytes plus the mark. The long row cuts a text far above the limit.
  const struct {
    std::string text;
    std::size_t max_bytes;
    std::string kept;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc…"},
      {"", 0, ""},
      {"a\xc3\xa9z", 2, "a…"},  // é does not fit whole
      {std::string(4'000'000, 'a'), 8, "aaaaaaaa…"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shortened_text(c.text, c.max_bytes), c.kept) << c.max_bytes;
  }
}

TEST(Utf8, FirstCodePointsCountsAsCountCodePointsDoes) {
  // An invalid subsequence counts as one and is kept whole: F0 9F 98 is one unit, so a count of 1
  // keeps all three bytes.
  const struct {
    std::string text;
    std::size_t count;
    std::string kept;
  } cases[] = {
      {"abc", 2, "ab"},
      {"abc", 5, "abc"},
      {"a\xc3\xa9z", 2, "a\xc3\xa9"},
      {"\xf0\x9f\x98\x80z", 1, "\xf0\x9f\x98\x80"},
      {"\xf0\x9f\x98z", 1, "\xf0\x9f\x98"},  // one invalid subsequence
      {"abc", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_code_points(c.text, c.count), c.kept) << c.text << " " << c.count;
  }
}

TEST(Utf8, ValidTextDecodesUnchanged) {
  // Covers each encoding length, up to U+10FFFF, the highest scalar value.
  const std::string text = "plain \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf";
  EXPECT_TRUE(is_valid_utf8(text));
  EXPECT_EQ(decode_utf8_lossy(text), text);
}

TEST(ToLower, AppliesTheFullUnicodeMapping) {
  EXPECT_EQ(to_lower("Hello WORLD"), "hello world");
  EXPECT_EQ(to_lower("\xc3\x80\xc3\x89\xc3\x8e"), "\xc3\xa0\xc3\xa9\xc3\xae");  // ÀÉÎ
  // U+0130 lower-cases to "i" and a combining dot: the text grows.
  EXPECT_EQ(to_lower("\xc4\xb0"), "i\xcc\x87");
  // A final capital sigma becomes the final form.
  EXPECT_EQ(to_lower("\xce\x9f\xce\x94\xce\x9f\xce\xa3"), "\xce\xbf\xce\xb4\xce\xbf\xcf\x82");
  EXPECT_EQ(to_lower(""), "");
}

// The invalid byte becomes U+FFFD before ICU sees the text, and the letters on either side are
// still lowered.
TEST(ToLower, ReplacesInvalidUtf8First) {
  EXPECT_EQ(to_lower("A\xff"
                     "B"),
            "a\xef\xbf\xbd"
            "b");
}

TEST(EqualsIgnoreAsciiCase, FoldsOnlyAscii) {
  EXPECT_TRUE(equals_ignore_ascii_case("Bearer", "bEARER"));
  EXPECT_TRUE(equals_ignore_ascii_case("", ""));
  // Texts of different lengths are unequal before any byte is compared.
  EXPECT_FALSE(equals_ignore_ascii_case("Bearer", "Bearer "));
  // É and é differ only in their second byte, which lies outside A to Z, so it is not folded.
  EXPECT_FALSE(equals_ignore_ascii_case("\xc3\x89", "\xc3\xa9"));  // É, é
  EXPECT_FALSE(equals_ignore_ascii_case("[", "{"))
      << "0x5B and 0x7B differ by 32 but are not letters";
  EXPECT_FALSE(equals_ignore_ascii_case("@", "`"));
}

}  // namespace
}  // namespace j4::core
