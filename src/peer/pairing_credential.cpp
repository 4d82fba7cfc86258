/*
 * Decides whether a typed peer id and pasted credential may be saved, and maps each refusal to a
 * log code and a fixed Portuguese message. refuse_pairing checks in a fixed order: a blank
 * credential first, then the id, then whether the token parses, then the token's peer id. The
 * code, context and text functions all read the same table row, chosen by the enum's value.
 */
#include "peer/pairing_credential.hpp"

#include <array>

#include "core/mesh/peer_token.hpp"
#include "core/util/text.hpp"

namespace j4::peer {
namespace {

struct RefusalText {
  std::string_view code;
  std::string_view context;
};

// Indexed by the refusal's number.
constexpr std::array<RefusalText, 4> kRefusals{{
    {"blank_peer_id", "o par não foi salvo: falta o Peer ID da credencial"},
    {"not_a_peer_credential",
     "o par não foi salvo: o texto colado não é uma credencial de par da malha"},
    {"credential_of_another_peer",
     "o par não foi salvo: a credencial colada é de outro Peer ID — confira o Peer ID digitado"},
    {"new_peer_without_credential",
     "o par não foi salvo: falta a credencial do novo Peer ID — cole a credencial do par"},
}};

}  // namespace

std::optional<PairingRefusal> refuse_pairing(std::string_view peer_id, std::string_view credential,
                                             std::string_view held_peer_id) {
  // Only the peer id is trimmed. The credential is only tested for blankness and is otherwise
  // handed to the parser as given.
  const std::string_view id = core::trim(peer_id);
  if (core::is_blank(credential)) {
    // A blank credential is accepted only for the id already held. For example, " peer-1 " trims
    // to "peer-1" and matches a held "peer-1". An empty id also passes when the held id is empty.
    if (id == held_peer_id) return std::nullopt;
    return id.empty() ? PairingRefusal::BlankPeerId : PairingRefusal::NewPeerWithoutCredential;
  }
  // With a credential present, a blank id is refused before any parsing. So "garbage" under an
  // empty id gives BlankPeerId, not NotAPeerCredential.
  if (id.empty()) return PairingRefusal::BlankPeerId;
  const auto token = core::mesh::parse_peer_token(credential);
  if (!token) return PairingRefusal::NotAPeerCredential;
  // The comparison is byte for byte, so a token for "Peer-1" is refused for a typed "peer-1".
  if (token->peer_id != id) return PairingRefusal::AnotherPeerId;
  return std::nullopt;
}

std::string_view pairing_refusal_code(PairingRefusal refusal) {
  // The enum's value indexes kRefusals directly, so the table's rows must stay in the enum's
  // declaration order.
  return kRefusals[static_cast<std::size_t>(refusal)].code;
}

std::string_view pairing_refusal_context(PairingRefusal refusal) {
  return kRefusals[static_cast<std::size_t>(refusal)].context;
}

std::string pairing_refusal_text(PairingRefusal refusal) {
  return std::string(pairing_refusal_context(refusal)) + ".";
}

}  // namespace j4::peer
