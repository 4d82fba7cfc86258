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
constexpr std::array<RefusalText, 3> kRefusals{{
    {"blank_peer_id", "o par não foi salvo: falta o Peer ID da credencial"},
    {"not_a_peer_credential",
     "o par não foi salvo: o texto colado não é uma credencial de par da malha"},
    {"credential_of_another_peer",
     "o par não foi salvo: a credencial colada é de outro Peer ID — confira o Peer ID digitado"},
}};

}  // namespace

std::optional<PairingRefusal> refuse_pairing(std::string_view peer_id,
                                             std::string_view credential) {
  if (core::is_blank(credential)) return std::nullopt;
  const std::string_view id = core::trim(peer_id);
  if (id.empty()) return PairingRefusal::BlankPeerId;
  const auto token = core::mesh::parse_peer_token(credential);
  if (!token) return PairingRefusal::NotAPeerCredential;
  if (token->peer_id != id) return PairingRefusal::AnotherPeerId;
  return std::nullopt;
}

std::string_view pairing_refusal_code(PairingRefusal refusal) {
  return kRefusals[static_cast<std::size_t>(refusal)].code;
}

std::string_view pairing_refusal_context(PairingRefusal refusal) {
  return kRefusals[static_cast<std::size_t>(refusal)].context;
}

std::string pairing_refusal_text(PairingRefusal refusal) {
  return std::string(pairing_refusal_context(refusal)) + ".";
}

}  // namespace j4::peer
