/*
 * Checks map_handshake_error against a table of key refusals, received alerts and plain GnuTLS
 * errors, with one labelled row per outcome.
 */
#include "core/mesh/tls_failure.hpp"

#include <gnutls/gnutls.h>
#include <gtest/gtest.h>

namespace j4::core::mesh {
namespace {

// NotPinned is the only refusal that gives PeerUntrusted. Both time-outs (GNUTLS_E_AGAIN and
// GNUTLS_E_TIMEDOUT) join end of stream and resets as PeerOffline.
TEST(MapHandshakeError, ClassifiesFailures) {
  using R = PeerKeyRefusal;
  // Every alert row carries this same error code, so only the alert value decides those rows. Each
  // value is the raw number of the alert its label names.
  constexpr int kAlert = GNUTLS_E_FATAL_ALERT_RECEIVED;
  // The refusal rows share one error code, so the refusal alone decides them, since it is checked
  // before anything else.
  constexpr int kCertError = GNUTLS_E_CERTIFICATE_ERROR;
  const struct {
    const char* what;
    TlsFailure failure;
    MeshErrorCode expected;
  } cases[] = {
      {"this side refused another key",
       {kCertError, {}, R::NotPinned},
       MeshErrorCode::PeerUntrusted},
      {"this side refused a badly encoded key",
       {kCertError, {}, R::BadEncoding},
       MeshErrorCode::LinkProtocolError},
      {"this side refused an X.509 certificate",
       {kCertError, {}, R::NotRawKey},
       MeshErrorCode::LinkProtocolError},
      {"the peer sent no key",
       {GNUTLS_E_NO_CERTIFICATE_FOUND, {}, R::Missing},
       MeshErrorCode::LinkProtocolError},
      {"alert handshake_failure", {kAlert, 40, R::None}, MeshErrorCode::PeerUntrusted},
      {"alert bad_certificate", {kAlert, 42, R::None}, MeshErrorCode::PeerUntrusted},
      {"alert certificate_unknown", {kAlert, 46, R::None}, MeshErrorCode::PeerUntrusted},
      {"alert access_denied", {kAlert, 49, R::None}, MeshErrorCode::PeerUntrusted},
      {"alert certificate_required", {kAlert, 116, R::None}, MeshErrorCode::PeerUntrusted},
      {"alert unsupported_certificate", {kAlert, 43, R::None}, MeshErrorCode::LinkProtocolError},
      {"alert decode_error", {kAlert, 50, R::None}, MeshErrorCode::LinkProtocolError},
      {"alert protocol_version", {kAlert, 70, R::None}, MeshErrorCode::LinkProtocolError},
      {"alert internal_error", {kAlert, 80, R::None}, MeshErrorCode::LinkProtocolError},
      {"end of stream", {GNUTLS_E_PREMATURE_TERMINATION, {}, R::None}, MeshErrorCode::PeerOffline},
      {"reset", {GNUTLS_E_PULL_ERROR, {}, R::None}, MeshErrorCode::PeerOffline},
      {"write failure", {GNUTLS_E_PUSH_ERROR, {}, R::None}, MeshErrorCode::PeerOffline},
      {"socket time-out", {GNUTLS_E_AGAIN, {}, R::None}, MeshErrorCode::PeerOffline},
      {"handshake time-out", {GNUTLS_E_TIMEDOUT, {}, R::None}, MeshErrorCode::PeerOffline},
      {"TLS 1.2 offered",
       {GNUTLS_E_UNSUPPORTED_VERSION_PACKET, {}, R::None},
       MeshErrorCode::LinkProtocolError},
      {"garbage record",
       {GNUTLS_E_UNEXPECTED_PACKET_LENGTH, {}, R::None},
       MeshErrorCode::LinkProtocolError},
      {"no common certificate type",
       {GNUTLS_E_UNSUPPORTED_CERTIFICATE_TYPE, {}, R::None},
       MeshErrorCode::LinkProtocolError},
  };
  for (const auto& c : cases) {
    // A failing row does not stop the loop, and the streamed label shows which row it was.
    EXPECT_EQ(map_handshake_error(c.failure), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace j4::core::mesh
