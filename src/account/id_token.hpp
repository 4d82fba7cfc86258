#pragma once
// Verification of the ID token of the sign-in's token reply: a JWS in compact
// form, three unpadded base64url segments joined by ".":
//
//   base64url(header JSON) "." base64url(claims JSON) "." base64url(signature)
//
// signed with RS256 by a key of the identity provider's JSON Web Key Set
// ({"keys":[{"kid":..., "kty":"RSA", "n":..., "e":...}, ...]}). The checks run
// in a fixed order and the first failure ends the verification.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/util/error.hpp"
#include "core/util/json.hpp"

namespace j4::account {

// Longest ID token accepted, in bytes.
inline constexpr std::size_t kMaxIdTokenBytes = 32'768;
// How far "iat" and "nbf" may lie ahead of this computer's clock, in seconds.
inline constexpr std::int64_t kIdTokenClockAllowance = 30;

// What the token must say.
struct IdTokenExpectations {
  std::string issuer{};          // "iss"
  std::string audience{};        // "aud": the client id, as a string
  std::string nonce{};           // "nonce": the one the authorize request carried
  std::int64_t now_seconds = 0;  // UTC, whole seconds since the Unix epoch
};

// The token's subject ("sub"), or the failure of the first check that fails,
// in this order:
//   "id_token_too_large"    more than kMaxIdTokenBytes
//   "id_token_invalid"      not exactly three segments
//   "invalid_base64"        a segment, or the key's "n" or "e", that is not
//                           strict unpadded base64url (header, claims, then
//                           at their turn the key members and the signature)
//   "invalid_json"          header or claims not JSON (a duplicate key included)
//   "id_token_algorithm"    "alg" not the string "RS256", or any "crit" (also
//                           when the header is not an object)
//   "id_token_kid"          "kid" not a string
//   "jwks_invalid"          the key set's "keys" not an array
//   "id_token_unknown_key"  no object in "keys" with that "kid" and "kty" "RSA"
//   "jwks_modulus"          the first such key's "n" not a string
//   "jwks_exponent"         its "e" not a string
//   "id_token_signature"    the signature does not verify, or the modulus has
//                           fewer than 2048 or more than 8192 significant bits
//   "id_token_claims"       "iss", "aud", "nonce" not the expected strings,
//                           "token_use" not "id", "exp" not an integer above
//                           now, "iat" not an integer at most now + 30, "nbf"
//                           present and not an integer at most now + 30
//   "id_token_subject"      "sub" not a non-empty string
core::Result<std::string> verify_id_token(std::string_view token, const core::json::Json& jwks,
                                          const IdTokenExpectations& expected);

}  // namespace j4::account
