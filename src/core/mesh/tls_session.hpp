#pragma once
// One GnuTLS session of the mesh link on a connected socket, with the pinned
// key check wired into its handshake.

#include <gnutls/gnutls.h>

#include <chrono>
#include <expected>
#include <memory>

#include "core/mesh/mesh_error.hpp"
#include "core/mesh/tls_config.hpp"
#include "core/mesh/tls_failure.hpp"

namespace j4::core::mesh {

class TlsSession {
 public:
  // Sets up a session in the config's role on a connected, blocking socket. The
  // socket stays the caller's and must outlive the session. Sessions never
  // resume (a resumed session would skip the key check) and never raise
  // SIGPIPE. LinkProtocolError when GnuTLS cannot set it up.
  static std::expected<TlsSession, MeshErrorCode> create(
      std::shared_ptr<const MeshTlsConfig> config, int fd);

  TlsSession(TlsSession&& other) noexcept;
  TlsSession& operator=(TlsSession&& other) noexcept;
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;
  ~TlsSession();

  // Drives the handshake to its end, for at most `timeout` (zero: no limit of
  // its own; the socket's time-outs still apply). On failure it sends the peer
  // the alert that names this side's refusal (access_denied for a key that is
  // not the pinned one), waits at most 250 ms for the peer to take it in and
  // close, and gives what went wrong; map_handshake_error turns that into a
  // code. In TLS 1.3 a client finishes before the server has checked its
  // key: a server's refusal reaches the client as an alert on its first read.
  std::expected<void, TlsFailure> handshake(std::chrono::milliseconds timeout);

  // Describes the GnuTLS error `error` of this session: the alert the peer sent
  // and this side's own refusal of the peer's key, if any.
  TlsFailure failure(int error) const;

  gnutls_session_t native() const { return session_; }
  const MeshTlsConfig& config() const { return *state_->config; }

 private:
  // Reached from the verify callback through the session pointer, so it lives on
  // the heap and keeps its address when the session moves.
  struct State {
    std::shared_ptr<const MeshTlsConfig> config;
    PeerKeyRefusal refusal = PeerKeyRefusal::None;
  };
  static int verify_peer(gnutls_session_t session);

  TlsSession(std::unique_ptr<State> state, gnutls_session_t session)
      : state_(std::move(state)), session_(session) {}
  void release();

  std::unique_ptr<State> state_;
  gnutls_session_t session_ = nullptr;
};

}  // namespace j4::core::mesh
