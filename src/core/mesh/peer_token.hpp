#pragma once
// The mesh peer credential: the text the mesh service issues at enrollment,
// "<prefix><peer id>_<secret>".

#include <optional>
#include <string>
#include <string_view>

namespace j4::core::mesh {

// The four-character prefix that marks a peer credential of this release.
std::string_view peer_token_prefix();

// A parsed peer credential. Callers send the stored credential text to the
// service, never a re-assembly of these fields. The secret is never logged or shown.
struct PeerToken {
  std::string peer_id;
  std::string secret;
};

// Parses a credential text (surrounding Unicode white space ignored): the prefix,
// a peer id of ASCII letters, digits and "-" up to the first underscore, then a
// secret of at least 43 URL-safe base64 characters (further underscores belong to
// it). Gives nothing when the text does not have that form.
std::optional<PeerToken> parse_peer_token(std::string_view text);

}  // namespace j4::core::mesh
