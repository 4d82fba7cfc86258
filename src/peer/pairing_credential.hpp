#pragma once
// Whether a typed pairing's credential may be saved under its peer id. The
// Mesh screen's "Salvar par" asks before it sends the pairing (the form then
// keeps what was typed) and the mesh worker again before it stores or deletes
// anything: a credential saved under a mistyped id would cost the peer its
// entries, and the service shows a credential only once. A new peer id comes
// with its credential: saved without one, it would leave the replaced peer's
// entries where nothing names them any more.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace j4::peer {

enum class PairingRefusal : std::uint8_t {
  BlankPeerId,               // a credential without a peer id to store it under
  NotAPeerCredential,        // the text does not read as a peer credential
  AnotherPeerId,             // a peer credential issued to another peer id
  NewPeerWithoutCredential,  // a peer id other than the one held, and no credential
};

// Nothing when the pairing may be saved: its credential is blank and its peer
// id, trimmed, is `held_peer_id` (the rows are saved without touching the
// credential store), or its credential reads as a peer credential whose peer
// id is `peer_id` trimmed, byte for byte. A blank credential with another peer
// id is refused: BlankPeerId when that id is blank, NewPeerWithoutCredential
// otherwise.
std::optional<PairingRefusal> refuse_pairing(std::string_view peer_id, std::string_view credential,
                                             std::string_view held_peer_id);

// The refusal's snake-case code, for the log ("not_a_peer_credential" ...).
std::string_view pairing_refusal_code(PairingRefusal refusal);

// Its fixed Portuguese context, without the full stop (the mesh worker's
// failures add it).
std::string_view pairing_refusal_context(PairingRefusal refusal);

// The status line's text: the context and a full stop.
std::string pairing_refusal_text(PairingRefusal refusal);

}  // namespace j4::peer
