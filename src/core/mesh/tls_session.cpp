#include "core/mesh/tls_session.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include "core/net/socket_fd.hpp"

namespace j4::core::mesh {
namespace {

PeerKeyRefusal check_peer_key(gnutls_session_t session, const MeshTlsConfig& config) {
  // An X.509 certificate around the pinned key is refused too: only a bare raw
  // key is accepted.
  if (gnutls_certificate_type_get2(session, GNUTLS_CTYPE_PEERS) != GNUTLS_CRT_RAWPK) {
    return PeerKeyRefusal::NotRawKey;
  }
  unsigned count = 0;
  const gnutls_datum_t* presented = gnutls_certificate_get_peers(session, &count);
  if (presented == nullptr || count == 0) return PeerKeyRefusal::Missing;
  if (count != 1) return PeerKeyRefusal::BadEncoding;
  switch (config.verify_peer_key(std::span(presented[0].data, presented[0].size))) {
    case PinCheck::Accepted:
      return PeerKeyRefusal::None;
    case PinCheck::BadEncoding:
      return PeerKeyRefusal::BadEncoding;
    case PinCheck::NotPinned:
      return PeerKeyRefusal::NotPinned;
  }
  return PeerKeyRefusal::BadEncoding;
}

// How long a failed handshake waits for the peer to read its alert and close.
// Long enough for a peer on the network to take the alert in, short enough that
// a peer that never closes does not hold up whoever waits for the next
// connection.
constexpr std::chrono::milliseconds kDrainLimit{250};

bool is_negotiation_error(int error) {
  switch (error) {
    case GNUTLS_E_NO_CIPHER_SUITES:
    case GNUTLS_E_UNSUPPORTED_VERSION_PACKET:
    case GNUTLS_E_UNSUPPORTED_CERTIFICATE_TYPE:
    case GNUTLS_E_INSUFFICIENT_CREDENTIALS:
      return true;
    default:
      return false;
  }
}

// The alert that tells the peer why the handshake failed, or nothing when the
// peer already knows (it sent an alert) or cannot be told (the socket failed).
// access_denied (a key that is not the pinned one) and certificate_required (no
// key) make the peer report "peer_untrusted". GnuTLS answers every failed
// negotiation with handshake_failure, which would do the same; a peer that
// offers no TLS 1.3 or no raw keys gets the alert that names that instead, so
// it reports a protocol error.
std::optional<gnutls_alert_description_t> alert_for_failure(gnutls_session_t session,
                                                            const TlsFailure& failure) {
  switch (failure.refusal) {
    case PeerKeyRefusal::NotPinned:
      return GNUTLS_A_ACCESS_DENIED;
    case PeerKeyRefusal::Missing:
      return GNUTLS_A_CERTIFICATE_REQUIRED;
    case PeerKeyRefusal::NotRawKey:
      return GNUTLS_A_UNSUPPORTED_CERTIFICATE;
    case PeerKeyRefusal::BadEncoding:
      return GNUTLS_A_DECODE_ERROR;
    case PeerKeyRefusal::None:
      break;
  }
  if (failure.received_alert || is_transport_error(failure.error)) return std::nullopt;
  if (is_negotiation_error(failure.error)) {
    if (gnutls_protocol_get_version(session) != GNUTLS_TLS1_3) return GNUTLS_A_PROTOCOL_VERSION;
    if (gnutls_certificate_type_get2(session, GNUTLS_CTYPE_SERVER) != GNUTLS_CRT_RAWPK ||
        gnutls_certificate_type_get2(session, GNUTLS_CTYPE_CLIENT) != GNUTLS_CRT_RAWPK) {
      return GNUTLS_A_UNSUPPORTED_CERTIFICATE;
    }
  }
  int level = 0;
  const int alert = gnutls_error_to_alert(failure.error, &level);
  if (alert < 0) return GNUTLS_A_INTERNAL_ERROR;
  return static_cast<gnutls_alert_description_t>(alert);
}

}  // namespace

int TlsSession::verify_peer(gnutls_session_t session) {
  auto* state = static_cast<State*>(gnutls_session_get_ptr(session));
  if (state == nullptr) return GNUTLS_E_CERTIFICATE_ERROR;
  state->refusal = check_peer_key(session, *state->config);
  return state->refusal == PeerKeyRefusal::None ? 0 : GNUTLS_E_CERTIFICATE_ERROR;
}

std::expected<TlsSession, MeshErrorCode> TlsSession::create(
    std::shared_ptr<const MeshTlsConfig> config, int fd) {
  const bool client = config->role() == TlsRole::Client;
  const unsigned flags = (client ? GNUTLS_CLIENT : GNUTLS_SERVER) | GNUTLS_ENABLE_RAWPK |
                         GNUTLS_NO_TICKETS | GNUTLS_NO_SIGNAL;
  gnutls_session_t raw = nullptr;
  if (gnutls_init(&raw, flags) < 0) return std::unexpected(MeshErrorCode::LinkProtocolError);
  auto state = std::make_unique<State>();
  state->config = std::move(config);
  TlsSession session(std::move(state), raw);

  const MeshTlsConfig& cfg = *session.state_->config;
  if (gnutls_priority_set(raw, cfg.priority()) < 0 ||
      gnutls_credentials_set(raw, GNUTLS_CRD_CERTIFICATE, cfg.credentials()) < 0) {
    return std::unexpected(MeshErrorCode::LinkProtocolError);
  }
  if (client) {
    if (gnutls_server_name_set(raw, GNUTLS_NAME_DNS, kMeshLinkServerName.data(),
                               kMeshLinkServerName.size()) < 0) {
      return std::unexpected(MeshErrorCode::LinkProtocolError);
    }
  } else {
    gnutls_certificate_server_set_request(raw, GNUTLS_CERT_REQUIRE);
  }
  gnutls_session_set_ptr(raw, session.state_.get());
  gnutls_session_set_verify_function(raw, &TlsSession::verify_peer);
  gnutls_transport_set_int(raw, fd);
  return session;
}

TlsSession::TlsSession(TlsSession&& other) noexcept
    : state_(std::move(other.state_)), session_(std::exchange(other.session_, nullptr)) {}

TlsSession& TlsSession::operator=(TlsSession&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
    session_ = std::exchange(other.session_, nullptr);
  }
  return *this;
}

TlsSession::~TlsSession() { release(); }

void TlsSession::release() {
  // The session goes before the config whose credentials it uses.
  if (session_ != nullptr) gnutls_deinit(session_);
  session_ = nullptr;
  state_.reset();
}

TlsFailure TlsSession::failure(int error) const {
  TlsFailure out;
  out.error = error;
  if (error == GNUTLS_E_FATAL_ALERT_RECEIVED) out.received_alert = gnutls_alert_get(session_);
  out.refusal = state_->refusal;
  return out;
}

std::expected<void, TlsFailure> TlsSession::handshake(std::chrono::milliseconds timeout) {
  gnutls_handshake_set_timeout(session_, static_cast<unsigned>(timeout.count()));
  int ret = 0;
  do {
    ret = gnutls_handshake(session_);
  } while (ret == GNUTLS_E_INTERRUPTED || ret == GNUTLS_E_WARNING_ALERT_RECEIVED);
  if (ret == 0) return {};

  const TlsFailure out = failure(ret);
  if (const auto alert = alert_for_failure(session_, out)) {
    (void)gnutls_alert_send(session_, GNUTLS_AL_FATAL, *alert);
    net::shutdown_and_drain(gnutls_transport_get_int(session_),
                            timeout.count() > 0 ? std::min(timeout, kDrainLimit) : kDrainLimit);
  }
  return std::unexpected(out);
}

}  // namespace j4::core::mesh
