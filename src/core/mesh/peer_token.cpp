/*
 * Parses a peer credential into its peer id and secret after trimming white space. The prefix
 * defined at build time must lead, and the first underscore after it splits the id from the
 * secret. Each half is then checked against its own character set, and the secret also against a
 * minimum length.
 */
#include "core/mesh/peer_token.hpp"

#include <algorithm>

#include "core/util/text.hpp"

namespace j4::core::mesh {
namespace {

constexpr std::size_t kMinSecretLength = 43;  // 32 bytes in unpadded base64

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_peer_id_char(char c) { return is_ascii_alnum(c) || c == '-'; }

bool is_secret_char(char c) { return is_ascii_alnum(c) || c == '-' || c == '_'; }

}  // namespace

std::string_view peer_token_prefix() { return J4_PEER_TOKEN_PREFIX; }

std::optional<PeerToken> parse_peer_token(std::string_view text) {
  text = trim(text);
  if (!text.starts_with(peer_token_prefix())) return std::nullopt;
  const std::string_view rest = text.substr(peer_token_prefix().size());
  // Only the first underscore splits, so the secret may contain underscores while the id may not.
  const auto underscore = rest.find('_');
  if (underscore == std::string_view::npos) return std::nullopt;
  const std::string_view peer_id = rest.substr(0, underscore);
  const std::string_view secret = rest.substr(underscore + 1);
  if (peer_id.empty() || !std::ranges::all_of(peer_id, is_peer_id_char)) return std::nullopt;
  if (secret.size() < kMinSecretLength || !std::ranges::all_of(secret, is_secret_char)) {
    return std::nullopt;
  }
  return PeerToken{std::string(peer_id), std::string(secret)};
}

}  // namespace j4::core::mesh
