/*
 * Pins the exact query and form strings that authorize_url and token_request_body produce,
 * including pair order and percent and plus encoding. It also checks that issuers which do not
 * parse as an http(s) address fail.
 */
#include "account/authorize_request.hpp"

#include <gtest/gtest.h>

namespace j4::account {
namespace {

const LoginSecrets kSecrets{
    .state = "state-1",
    .verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk",
    .nonce = "nonce 1",
};

TEST(AuthorizeRequest, NinePairsInTheirOrderAfterTheAuthorizePath) {
  const std::string redirect = loopback_redirect_uri(47682);
  EXPECT_EQ(redirect, "http://127.0.0.1:47682/oidc/callback");
  auto url = authorize_url("https://id.j4.test", "j4-desktop-preview", redirect, kSecrets);
  ASSERT_TRUE(url) << url.error().display();
  // The space in the nonce comes out as '+', and the colons and slashes of the redirect address
  // are percent-encoded. The challenge is pkce_challenge applied to kSecrets.verifier.
  EXPECT_EQ(
      *url,
      "https://id.j4.test/authorize?response_type=code&client_id=j4-desktop-preview"
      "&redirect_uri=http%3A%2F%2F127.0.0.1%3A47682%2Foidc%2Fcallback&scope=openid"
      "&state=state-1&nonce=nonce+1&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
      "&code_challenge_method=S256&prompt=select_account");
}

TEST(AuthorizeRequest, AnIssuerThatIsNoHttpAddressFails) {
  // An empty issuer, one without a scheme, one with a non-http scheme and one whose host contains
  // a space each fail.
  for (const char* issuer : {"", "id.j4.test", "ftp://id.j4.test", "https://id j4.test"}) {
    EXPECT_FALSE(authorize_url(issuer, "c", "r", kSecrets)) << issuer;
  }
}

TEST(AuthorizeRequest, TokenBodyHasFivePairsInTheirOrder) {
  EXPECT_EQ(
      token_request_body("j4-desktop-preview", "http://127.0.0.1:5/oidc/callback", "c/1", "v"),
      "grant_type=authorization_code&client_id=j4-desktop-preview"
      "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Foidc%2Fcallback&code=c%2F1&code_verifier=v");
}

}  // namespace
}  // namespace j4::account
