/*
 * Draws the attempt's three secrets from the secure random source, each encoded on its own, and
 * derives the PKCE challenge by hashing the verifier.
 */
#include "account/login_secrets.hpp"

#include "core/util/base64.hpp"
#include "core/util/crypto.hpp"

namespace j4::account {
namespace {

// 32 bytes are 256 bits; at 6 bits per character, unpadded base64url needs 43 characters.
constexpr std::size_t kSecretBytes = 32;

core::Result<std::string> draw_one() {
  auto bytes = core::random_bytes(kSecretBytes);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return core::encode_base64url(*bytes);
}

}  // namespace

core::Result<LoginSecrets> draw_login_secrets() {
  LoginSecrets secrets;
  for (std::string* value : {&secrets.state, &secrets.verifier, &secrets.nonce}) {
    auto drawn = draw_one();
    // The first failed draw ends it, so partly filled secrets are never returned.
    if (!drawn) return std::unexpected(std::move(drawn.error()));
    *value = std::move(*drawn);
  }
  return secrets;
}

std::string pkce_challenge(std::string_view verifier) {
  return core::encode_base64url(core::sha256(verifier));
}

}  // namespace j4::account
