/*
 * Turns a failed TLS exchange into a mesh error code. The checks run in a fixed order: this side's
 * own refusal of the peer's key, then a fatal alert from the peer, then whether the GnuTLS error
 * came from the socket.
 */
#include "core/mesh/tls_failure.hpp"

#include <gnutls/gnutls.h>

namespace j4::core::mesh {
namespace {

bool is_identity_alert(int alert) {
  switch (alert) {
    case GNUTLS_A_HANDSHAKE_FAILURE:
    case GNUTLS_A_BAD_CERTIFICATE:
    case GNUTLS_A_CERTIFICATE_UNKNOWN:
    case GNUTLS_A_ACCESS_DENIED:
    case GNUTLS_A_CERTIFICATE_REQUIRED:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool is_transport_error(int gnutls_error) {
  switch (gnutls_error) {
    case GNUTLS_E_PULL_ERROR:
    case GNUTLS_E_PUSH_ERROR:
    case GNUTLS_E_PREMATURE_TERMINATION:
    case GNUTLS_E_SESSION_EOF:
    case GNUTLS_E_TIMEDOUT:
    case GNUTLS_E_AGAIN:
      return true;
    default:
      return false;
  }
}

MeshErrorCode map_handshake_error(const TlsFailure& failure) {
  if (failure.refusal == PeerKeyRefusal::NotPinned) return MeshErrorCode::PeerUntrusted;
  // Every other refusal is a protocol fault rather than distrust, and a refusal decides even when
  // an alert was also received.
  if (failure.refusal != PeerKeyRefusal::None) return MeshErrorCode::LinkProtocolError;
  if (failure.received_alert) {
    return is_identity_alert(*failure.received_alert) ? MeshErrorCode::PeerUntrusted
                                                      : MeshErrorCode::LinkProtocolError;
  }
  // Reached only with no refusal and no alert. GNUTLS_E_AGAIN counts as a transport error here,
  // because a blocking socket reports its time-out that way.
  if (is_transport_error(failure.error)) return MeshErrorCode::PeerOffline;
  return MeshErrorCode::LinkProtocolError;
}

}  // namespace j4::core::mesh
