/*
 * Builds the loopback redirect address and the two request payloads of the authorization-code
 * flow. The authorize URL carries the PKCE challenge derived from the verifier, while the token
 * exchange body carries the verifier itself. Both encode their pairs in a fixed order with
 * encode_form.
 */
#include "account/authorize_request.hpp"

#include <array>

#include "account/form_encoding.hpp"
#include "core/http/http_url.hpp"

namespace j4::account {

std::string loopback_redirect_uri(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/oidc/callback";
}

core::Result<std::string> authorize_url(std::string_view issuer, std::string_view client_id,
                                        std::string_view redirect_uri,
                                        const LoginSecrets& secrets) {
  // Parsing the issuer plus the path rejects issuers that do not yield an http(s) URL, and the
  // parser's message is kept with added context.
  auto base = core::http::parse_http_url(std::string(issuer) + "/authorize");
  if (!base) {
    return std::unexpected(
        core::Error::message(base.error()).with_context("the authorize address"));
  }
  const std::array<FormPair, 9> pairs{{
      {"response_type", "code"},
      {"client_id", std::string(client_id)},
      {"redirect_uri", std::string(redirect_uri)},
      {"scope", "openid"},
      {"state", secrets.state},
      {"nonce", secrets.nonce},
      {"code_challenge", pkce_challenge(secrets.verifier)},
      {"code_challenge_method", "S256"},
      {"prompt", "select_account"},
  }};
  std::string url = base->url;
  // If the parsed URL already holds a query, the pairs are appended after '&' instead of opening a
  // query with '?'.
  url += url.find('?') == std::string::npos ? '?' : '&';
  return url + encode_form(pairs);
}

std::string token_request_body(std::string_view client_id, std::string_view redirect_uri,
                               std::string_view code, std::string_view verifier) {
  const std::array<FormPair, 5> pairs{{
      {"grant_type", "authorization_code"},
      {"client_id", std::string(client_id)},
      {"redirect_uri", std::string(redirect_uri)},
      {"code", std::string(code)},
      {"code_verifier", std::string(verifier)},
  }};
  return encode_form(pairs);
}

}  // namespace j4::account
