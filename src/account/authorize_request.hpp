#pragma once
// What the sign-in sends the identity provider: the authorize address the
// browser opens and the body of the code exchange.
//
//   <issuer>/authorize?response_type=code&client_id=...&redirect_uri=...
//       &scope=openid&state=...&nonce=...&code_challenge=...
//       &code_challenge_method=S256&prompt=select_account
//
//   POST <issuer>/token  (application/x-www-form-urlencoded)
//   grant_type=authorization_code&client_id=...&redirect_uri=...&code=...&code_verifier=...

#include <cstdint>
#include <string>
#include <string_view>

#include "account/login_secrets.hpp"
#include "core/util/error.hpp"

namespace j4::account {

// "http://127.0.0.1:<port>/oidc/callback".
std::string loopback_redirect_uri(std::uint16_t port);

// The authorize address, or the URL parser's failure for an issuer that does
// not make an http(s) address.
core::Result<std::string> authorize_url(std::string_view issuer, std::string_view client_id,
                                        std::string_view redirect_uri, const LoginSecrets& secrets);

// The token request's form body.
std::string token_request_body(std::string_view client_id, std::string_view redirect_uri,
                               std::string_view code, std::string_view verifier);

}  // namespace j4::account
