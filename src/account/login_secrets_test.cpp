/*
 * Checks the PKCE challenge against the published RFC example, and checks that drawn secrets have
 * the right length and alphabet and never repeat.
 */
#include "account/login_secrets.hpp"

#include <gtest/gtest.h>

#include <set>

namespace j4::account {
namespace {

TEST(LoginSecrets, ChallengeIsTheRfc7636Example) {
  // RFC 7636, appendix B.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(LoginSecrets, EachValueIs43UrlSafeCharactersAndAllDiffer) {
  std::set<std::string> seen;
  // Four draws give twelve values, and each must be new to the set.
  for (int attempt = 0; attempt < 4; ++attempt) {
    auto secrets = draw_login_secrets();
    ASSERT_TRUE(secrets) << secrets.error().display();
    for (const std::string* value : {&secrets->state, &secrets->verifier, &secrets->nonce}) {
      // 43 is the unpadded base64url length of 32 bytes.
      ASSERT_EQ(value->size(), 43u);
      EXPECT_EQ(value->find_first_not_of(
                    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                std::string::npos)
          << *value;
      EXPECT_TRUE(seen.insert(*value).second) << "drawn twice: " << *value;
    }
  }
}

}  // namespace
}  // namespace j4::account
