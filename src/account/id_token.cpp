/*
 * Verifies a compact JWS ID token and returns its subject. verify_id_token splits the token at
 * ".", decodes header and claims through decode_json_segment, and checks the header's algorithm.
 * It then picks the key by kid with choose_key and verifies the RS256 signature over the first two
 * segments. Only then does claims_hold test the claims. Each step returns its own error code at
 * once, so a token wrong in several ways reports only the first check it fails.
 */
#include "account/id_token.hpp"

#include <limits>
#include <optional>
#include <vector>

#include "account/rsa_signature.hpp"
#include "core/util/base64.hpp"

namespace j4::account {
namespace {

using core::Bytes;
using core::fail_code;
using core::json::Json;

// Turns a failed base64url decode into the "invalid_base64" code, shared by token segments and the
// key's "n" and "e".
core::Result<Bytes> decode_segment(std::string_view text) {
  auto bytes = core::decode_base64url(text);
  if (!bytes) return fail_code("invalid_base64");
  return std::move(*bytes);
}

core::Result<Json> decode_json_segment(std::string_view text) {
  auto bytes = decode_segment(text);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return core::json::parse_strict(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// False when the member is missing, is not a string, or differs. The comparison is exact, so
// "rs256" does not match "RS256".
bool string_equals(const Json& object, std::string_view key, std::string_view expected) {
  const auto value = core::json::get_string(object, key);
  return value && *value == expected;
}

// The first key of the set with the header's kid and type RSA.
const Json* choose_key(const Json& keys, std::string_view kid) {
  // Only the first element that matches counts. If that element lacks a usable "n" or "e", a later
  // matching key is not tried.
  for (const Json& key : keys) {
    if (string_equals(key, "kid", kid) && string_equals(key, "kty", "RSA")) return &key;
  }
  return nullptr;
}

bool claims_hold(const Json& claims, const IdTokenExpectations& expected) {
  // Saturating: a clock near the top of the range must not wrap the allowance.
  constexpr std::int64_t kLatestNow =
      std::numeric_limits<std::int64_t>::max() - kIdTokenClockAllowance;
  // Latest accepted "iat" or "nbf" is now + 30, e.g. 1'700'000'030 for now 1'700'000'000. Any now
  // above max - 30 gives max instead, so the sum never overflows.
  const std::int64_t latest_issue = expected.now_seconds > kLatestNow
                                        ? std::numeric_limits<std::int64_t>::max()
                                        : expected.now_seconds + kIdTokenClockAllowance;
  if (!string_equals(claims, "iss", expected.issuer)) return false;
  if (!string_equals(claims, "aud", expected.audience)) return false;
  if (!string_equals(claims, "nonce", expected.nonce)) return false;
  if (!string_equals(claims, "token_use", "id")) return false;
  const auto exp = core::json::get_i64(claims, "exp");
  // A token expires at "exp" itself: now equal to exp fails, so exp must be strictly greater than
  // now.
  if (!exp || expected.now_seconds >= *exp) return false;
  const auto iat = core::json::get_i64(claims, "iat");
  if (!iat || *iat > latest_issue) return false;
  // "nbf" is optional, but once present it must be an integer; null or a fraction fails.
  if (core::json::member(claims, "nbf") != nullptr) {
    const auto nbf = core::json::get_i64(claims, "nbf");
    if (!nbf || *nbf > latest_issue) return false;
  }
  return true;
}

}  // namespace

core::Result<std::string> verify_id_token(std::string_view token, const Json& jwks,
                                          const IdTokenExpectations& expected) {
  if (token.size() > kMaxIdTokenBytes) return fail_code("id_token_too_large");

  std::vector<std::string_view> segments;
  for (std::size_t start = 0;;) {
    const std::size_t dot = token.find('.', start);
    // With no dot left, dot - start is huge and substr keeps the rest, so the last segment is
    // pushed before the loop ends. An empty token gives one empty segment. For "a.b.c" the
    // segments are "a", "b", "c".
    segments.push_back(token.substr(start, dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (segments.size() != 3) return fail_code("id_token_invalid");

  auto header = decode_json_segment(segments[0]);
  if (!header) return std::unexpected(std::move(header.error()));
  auto claims = decode_json_segment(segments[1]);
  if (!claims) return std::unexpected(std::move(claims.error()));

  if (!string_equals(*header, "alg", "RS256") || core::json::member(*header, "crit") != nullptr) {
    return fail_code("id_token_algorithm");
  }
  const auto kid = core::json::get_string(*header, "kid");
  if (!kid) return fail_code("id_token_kid");

  const Json* keys = core::json::get_array(jwks, "keys");
  if (keys == nullptr) return fail_code("jwks_invalid");
  const Json* key = choose_key(*keys, *kid);
  if (key == nullptr) return fail_code("id_token_unknown_key");

  const auto n = core::json::get_string(*key, "n");
  if (!n) return fail_code("jwks_modulus");
  auto modulus = decode_segment(*n);
  if (!modulus) return std::unexpected(std::move(modulus.error()));
  const auto e = core::json::get_string(*key, "e");
  if (!e) return fail_code("jwks_exponent");
  auto exponent = decode_segment(*e);
  if (!exponent) return std::unexpected(std::move(exponent.error()));

  // The signed text is the header, the dot and the claims, taken from the token as received. For
  // "aa.bbb.cc" it is the first 2 + 1 + 3 = 6 characters, "aa.bbb".
  const std::string_view signed_part = token.substr(0, segments[0].size() + 1 + segments[1].size());
  auto signature = decode_segment(segments[2]);
  if (!signature) return std::unexpected(std::move(signature.error()));
  if (!verify_rs256(*modulus, *exponent, signed_part, *signature)) {
    return fail_code("id_token_signature");
  }

  // Claims are judged only after the signature holds, so a bad signature is reported ahead of bad
  // claims.
  if (!claims_hold(*claims, expected)) return fail_code("id_token_claims");

  auto subject = core::json::get_string(*claims, "sub");
  if (!subject || subject->empty()) return fail_code("id_token_subject");
  return std::move(*subject);
}

}  // namespace j4::account
