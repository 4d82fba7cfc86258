#include "core/mesh/tls_link_stream.hpp"

#include <array>

namespace j4::core::mesh {
namespace {

// The largest TLS record plaintext.
constexpr std::size_t kRecordSize = 16'384;

}  // namespace

std::expected<void, MeshErrorCode> TlsLinkStream::send_frame(const MeshFrame& frame) {
  const auto bytes = encode_frame(frame);
  if (!bytes) return std::unexpected(bytes.error());
  std::size_t sent = 0;
  while (sent < bytes->size()) {
    const std::size_t piece = std::min(kRecordSize, bytes->size() - sent);
    // GnuTLS writes each record to the socket before returning.
    const ssize_t n = gnutls_record_send(session_.native(), bytes->data() + sent, piece);
    if (n == GNUTLS_E_INTERRUPTED) continue;
    if (n <= 0) return std::unexpected(MeshErrorCode::MeshUnreachable);
    sent += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<std::optional<MeshFrame>, MeshErrorCode> TlsLinkStream::recv_frame() {
  std::array<std::uint8_t, kRecordSize> plaintext;
  while (true) {
    // Frames already buffered come first: a record may carry several.
    auto next = decoder_.next();
    if (!next || *next) return next;

    const ssize_t n = gnutls_record_recv(session_.native(), plaintext.data(), plaintext.size());
    if (n > 0) {
      decoder_.feed(std::span(plaintext.data(), static_cast<std::size_t>(n)));
      continue;
    }
    // The peer drops the connection without a close alert; either way the end
    // is clean only between frames.
    if (n == 0 || n == GNUTLS_E_PREMATURE_TERMINATION || n == GNUTLS_E_SESSION_EOF) {
      if (decoder_.buffered() == 0) return std::nullopt;
      return std::unexpected(MeshErrorCode::LinkProtocolError);
    }
    if (n == GNUTLS_E_INTERRUPTED || n == GNUTLS_E_WARNING_ALERT_RECEIVED) continue;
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
