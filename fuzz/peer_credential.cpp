// Peer credentials and the 83-byte key document: a credential that parses is
// its prefix, peer id and secret joined again; a document that loads is kept
// byte for byte and holds the public key its seed derives.

#include <algorithm>

#include "core/mesh/ed25519_key.hpp"
#include "core/mesh/mesh_key_pair.hpp"
#include "core/mesh/peer_token.hpp"
#include "core/util/text.hpp"
#include "fuzz_check.hpp"

namespace {

namespace mesh = j4::core::mesh;

bool is_peer_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

void check_credential(std::string_view text) {
  const auto token = mesh::parse_peer_token(text);
  if (!token) return;
  const std::string joined =
      std::string(mesh::peer_token_prefix()) + token->peer_id + "_" + token->secret;
  FUZZ_CHECK(joined == j4::core::trim(text));
  FUZZ_CHECK(!token->peer_id.empty() && std::ranges::all_of(token->peer_id, is_peer_id_char));
  FUZZ_CHECK(token->secret.size() >= 43);
}

void check_document(std::span<const std::uint8_t> document) {
  const auto pair = mesh::load_mesh_key_pair(document);
  if (!pair) {
    FUZZ_CHECK(pair.error() == mesh::MeshErrorCode::LinkKeyUnavailable);
    return;
  }
  FUZZ_CHECK(document.size() == mesh::kMeshKeyDocumentSize);
  FUZZ_CHECK(std::ranges::equal(pair->document(), document));
  FUZZ_CHECK(mesh::derive_ed25519_public_key(pair->seed()) == pair->public_key());
  // The stored form loads again as the same pair.
  const auto again = mesh::load_mesh_key_pair(pair->document());
  FUZZ_CHECK(again && again->public_key() == pair->public_key());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  check_credential(j4::fuzz::as_text(input));
  check_document(input);
  return 0;
}
