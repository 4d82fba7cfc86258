#pragma once
// The three random values of one sign-in attempt and the PKCE code challenge
// (RFC 7636, method S256). Each value is 32 bytes from the system's secure
// random source written as unpadded base64url: 43 characters of A-Z, a-z,
// 0-9, "-" and "_".

#include <string>
#include <string_view>

#include "core/util/error.hpp"

namespace j4::account {

struct LoginSecrets {
  std::string state{};     // ties the callback to this attempt
  std::string verifier{};  // the PKCE code verifier; sent only to the token endpoint
  std::string nonce{};     // ties the ID token to this attempt
};

// Draws state, verifier and nonce, in that order. Error "random_unavailable".
core::Result<LoginSecrets> draw_login_secrets();

// base64url(SHA-256(verifier)), unpadded.
std::string pkce_challenge(std::string_view verifier);

}  // namespace j4::account
