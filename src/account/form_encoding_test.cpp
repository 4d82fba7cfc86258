/*
 * Checks form encoding against fixed examples. The cases cover which bytes pass unchanged, how
 * blanks and multibyte characters are written, and that pairs join in order. They also cover how
 * decoding treats repeated keys, empty pieces, a second "=", broken escapes and bytes that are not
 * UTF-8.
 */
#include "account/form_encoding.hpp"

#include <gtest/gtest.h>

namespace j4::account {
namespace {

TEST(FormEncoding, KeepsOnlyTheUnreservedSetAndWritesBlanksAsPlus) {
  const struct {
    const char* text;
    const char* encoded;
  } cases[] = {
      {"AZaz09*-._", "AZaz09*-._"},
      {"a b", "a+b"},
      {"http://127.0.0.1:47682/oidc/callback", "http%3A%2F%2F127.0.0.1%3A47682%2Foidc%2Fcallback"},
      {"~+&=%", "%7E%2B%26%3D%25"},
      {"ç", "%C3%A7"},
      {"", ""},
  };
  // The streamed input names the failing case.
  for (const auto& c : cases) EXPECT_EQ(form_encode(c.text), c.encoded) << c.text;
}

TEST(FormEncoding, JoinsPairsInOrder) {
  const std::vector<FormPair> pairs{{"grant_type", "authorization_code"}, {"a b", "c&d"}};
  EXPECT_EQ(encode_form(pairs), "grant_type=authorization_code&a+b=c%26d");
}

TEST(FormEncoding, DecodesPairsAsTheyCome) {
  const struct {
    const char* text;
    std::vector<FormPair> pairs;
  } cases[] = {
      {"code=abc&state=x%2By+z", {{"code", "abc"}, {"state", "x+y z"}}},
      {"code=1&code=2", {{"code", "1"}, {"code", "2"}}},
      {"&&error&code=", {{"error", ""}, {"code", ""}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"%zz=%4", {{"%zz", "%4"}}},         // broken escapes stay as they are
      {"s=%FF", {{"s", "\xEF\xBF\xBD"}}},  // bytes that are not UTF-8
      {"st%61te=1", {{"state", "1"}}},
      {"", {}},
  };
  // These cases also pin down two rules: escapes are decoded in keys as well as values, and
  // duplicate keys stay separate pairs in their order.
  for (const auto& c : cases) EXPECT_EQ(decode_form(c.text), c.pairs) << c.text;
}

}  // namespace
}  // namespace j4::account
