#pragma once
// What went wrong on a TLS session, and the mesh error code it becomes.

#include <optional>

#include "core/mesh/mesh_error.hpp"

namespace j4::core::mesh {

// Why this side's verifier refused the peer's key.
enum class PeerKeyRefusal {
  None,
  Missing,      // the peer presented no key
  NotRawKey,    // the peer presented an X.509 certificate (or another type)
  BadEncoding,  // not the 44-byte Ed25519 SubjectPublicKeyInfo
  NotPinned,    // a well-formed key, but not the pinned one
};

struct TlsFailure {
  int error = 0;                      // the GnuTLS error code
  std::optional<int> received_alert;  // the alert the peer sent, when it sent a fatal one
  PeerKeyRefusal refusal = PeerKeyRefusal::None;
};

// True for failures of the socket under TLS: end of stream, reset, time-out.
bool is_transport_error(int gnutls_error);

// The code of a failed handshake. PeerUntrusted when this side refused a key
// that is not the pinned one, or when the peer sent handshake_failure,
// bad_certificate, certificate_unknown, access_denied or certificate_required;
// PeerOffline when the socket ended, was reset or timed out before the handshake
// finished (callers retry it); LinkProtocolError for everything else. Also
// classifies the TLS errors of an established link, whose transport failures
// the link reports itself.
MeshErrorCode map_handshake_error(const TlsFailure& failure);

}  // namespace j4::core::mesh
