/*
 * Tests both codecs against fixed vectors, a round trip over lengths 0 to 69, and lists of texts
 * each decoder must refuse. The refusal lists run as parameterized tests named after each case.
 */
#include "core/util/base64.hpp"

#include <gtest/gtest.h>

#include <string>

namespace j4::core {
namespace {

Bytes bytes_of(std::string_view text) {
  auto span = as_bytes(text);
  return Bytes(span.begin(), span.end());
}

// Each URL form is its standard form without '=' and with - and _ in place of + and /.
struct Vector {
  std::string plain;
  std::string standard;
  std::string url;
};

// RFC 4648 section 10, plus inputs that tell the two alphabets apart.
const Vector kVectors[] = {
    {"", "", ""},
    {"f", "Zg==", "Zg"},
    {"fo", "Zm8=", "Zm8"},
    {"foo", "Zm9v", "Zm9v"},
    {"foob", "Zm9vYg==", "Zm9vYg"},
    {"fooba", "Zm9vYmE=", "Zm9vYmE"},
    {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    {"\xfb\xef\xbe", "++++", "----"},
    {"\xff\xff\xff", "////", "____"},
    {"\xfb\xff", "+/8=", "-_8"},
    {std::string("\0\0", 2), "AAA=", "AAA"},
};

TEST(Base64, EncodesAndDecodesKnownVectors) {
  for (const auto& v : kVectors) {
    EXPECT_EQ(encode_base64(as_bytes(v.plain)), v.standard);
    EXPECT_EQ(encode_base64url(as_bytes(v.plain)), v.url);
    EXPECT_EQ(decode_base64(v.standard), bytes_of(v.plain)) << v.standard;
    EXPECT_EQ(decode_base64url(v.url), bytes_of(v.plain)) << v.url;
  }
}

TEST(Base64, RoundTripsEveryLengthAndByte) {
  // Lengths 0 to 69 hit every remainder mod 3 many times, and the formula varies the bytes with
  // the length.
  for (std::size_t n = 0; n < 70; ++n) {
    Bytes data(n);
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(i * 37 + n * 11);
    EXPECT_EQ(decode_base64(encode_base64(data)), data) << n;
    EXPECT_EQ(decode_base64url(encode_base64url(data)), data) << n;
  }
}

// name becomes the generated test's name through the lambda below, so it must be a valid
// identifier.
struct Refused {
  const char* name;
  std::string text;
};

class StandardBase64Refuses : public ::testing::TestWithParam<Refused> {};

// Each case trips one check: the length, the padding count, the alphabet or the trailing bits.
TEST_P(StandardBase64Refuses, NonCanonicalText) {
  EXPECT_EQ(decode_base64(GetParam().text), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, StandardBase64Refuses,
    ::testing::Values(Refused{"ShortPadding", "QQ="}, Refused{"ExtraPadding", "QQ==="},
                      Refused{"ThreePads", "Q==="}, Refused{"OnlyPadding", "===="},
                      Refused{"MissingPadding", "QQ"}, Refused{"MissingOnePad", "QUI"},
                      Refused{"SingleChar", "Q"}, Refused{"PaddingInTheMiddle", "QQ==QQ=="},
                      Refused{"PadThenData", "QQ=A"}, Refused{"LeadingPad", "=QQQ"},
                      Refused{"TrailingBitsOneByte", "QR=="},
                      Refused{"TrailingBitsTwoBytes", "QUJ="}, Refused{"UrlAlphabet", "-_8="},
                      Refused{"UrlDash", "Zm9v-A=="}, Refused{"Newline", "Zm9v\nZm9v"},
                      Refused{"TrailingSpace", "Zm8= "}, Refused{"LeadingSpace", " Zm8="},
                      Refused{"Nul", std::string("Zm\0=", 4)}, Refused{"HighByte", "Zm\xc3\xa9"}),
    [](const auto& info) { return std::string(info.param.name); });

class UrlBase64Refuses : public ::testing::TestWithParam<Refused> {};

TEST_P(UrlBase64Refuses, NonCanonicalText) {
  EXPECT_EQ(decode_base64url(GetParam().text), std::nullopt);
}

// The URL decoder treats '=' as a character outside its alphabet rather than stripping it, and
// refuses lengths of 1 mod 4 such as 'Z' and 'Zm9vY'.
INSTANTIATE_TEST_SUITE_P(
    Inputs, UrlBase64Refuses,
    ::testing::Values(Refused{"Padding", "Zg=="}, Refused{"OnePad", "Zm8="},
                      Refused{"StandardAlphabet", "+/8"}, Refused{"StandardPlus", "Zm9v+A"},
                      Refused{"OneModFour", "Z"}, Refused{"FiveChars", "Zm9vY"},
                      Refused{"TrailingBitsOneByte", "QR"}, Refused{"TrailingBitsTwoBytes", "QUJ"},
                      Refused{"Space", "Zm8 "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace j4::core
