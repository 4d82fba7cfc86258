#include "core/mesh/tls_link_stream.hpp"

#include <array>
#include <chrono>

#include "core/net/socket_fd.hpp"

namespace j4::core::mesh {
namespace {

// The largest TLS record plaintext.
constexpr std::size_t kRecordSize = 16'384;

// One wait for the socket, bounded by the socket's time-out. On a blocking
// socket GnuTLS gives GNUTLS_E_AGAIN both when that time-out has passed and
// when it has handled a TLS message that carries no application data (a session
// ticket, a key update); GNUTLS_E_INTERRUPTED comes from a signal. Only the
// clock tells a time-out from the others.
class SocketWait {
 public:
  SocketWait(int fd, net::SocketDirection direction) : fd_(fd), direction_(direction) {}

  // Starts the wait again: the socket moved.
  void restart() { started_ = std::chrono::steady_clock::now(); }

  // True when the call that gave GNUTLS_E_AGAIN or GNUTLS_E_INTERRUPTED is to
  // be made again: the socket became ready before its time-out passed, counted
  // from the start of the wait. Without a time-out the call blocks again.
  bool again() const {
    const auto timeout = net::socket_timeout(fd_, direction_);
    if (!timeout) return false;
    if (timeout->count() == 0) return true;
    return net::wait_until_ready(fd_, direction_, started_ + *timeout);
  }

 private:
  int fd_;
  net::SocketDirection direction_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace

std::expected<void, MeshErrorCode> TlsLinkStream::send_frame(const MeshFrame& frame) {
  const auto bytes = encode_frame(frame);
  if (!bytes) return std::unexpected(bytes.error());
  SocketWait wait(socket_.get(), net::SocketDirection::Send);
  std::size_t sent = 0;
  while (sent < bytes->size()) {
    const std::size_t piece = std::min(kRecordSize, bytes->size() - sent);
    // GnuTLS writes each record to the socket before returning. A call that
    // gave GNUTLS_E_AGAIN is repeated with the same piece, as GnuTLS requires.
    const ssize_t n = gnutls_record_send(session_.native(), bytes->data() + sent, piece);
    if ((n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) && wait.again()) continue;
    if (n <= 0) return std::unexpected(MeshErrorCode::MeshUnreachable);
    sent += static_cast<std::size_t>(n);
    wait.restart();
  }
  return {};
}

std::expected<std::optional<MeshFrame>, MeshErrorCode> TlsLinkStream::recv_frame() {
  std::array<std::uint8_t, kRecordSize> plaintext;
  SocketWait wait(socket_.get(), net::SocketDirection::Receive);
  while (true) {
    // Frames already buffered come first: a record may carry several.
    auto next = decoder_.next();
    if (!next || *next) return next;

    const ssize_t n = gnutls_record_recv(session_.native(), plaintext.data(), plaintext.size());
    if (n > 0) {
      decoder_.feed(std::span(plaintext.data(), static_cast<std::size_t>(n)));
      wait.restart();
      continue;
    }
    // The peer drops the connection without a close alert; either way the end
    // is clean only between frames.
    if (n == 0 || n == GNUTLS_E_PREMATURE_TERMINATION || n == GNUTLS_E_SESSION_EOF) {
      if (decoder_.buffered() == 0) return std::nullopt;
      return std::unexpected(MeshErrorCode::LinkProtocolError);
    }
    if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) {
      if (wait.again()) continue;
      return std::unexpected(MeshErrorCode::MeshUnreachable);
    }
    if (n == GNUTLS_E_WARNING_ALERT_RECEIVED) continue;
    const int error = static_cast<int>(n);
    if (is_transport_error(error)) return std::unexpected(MeshErrorCode::MeshUnreachable);
    return std::unexpected(map_handshake_error(session_.failure(error)));
  }
}

std::unique_ptr<TlsLinkStream> new_tls_link_stream(std::string peer_id, TlsSession session,
                                                   UniqueFd socket) {
  return std::make_unique<TlsLinkStream>(std::move(peer_id), std::move(session), std::move(socket));
}

}  // namespace j4::core::mesh
