// The console's side of the media link: connect, handshake, be admitted.
#include <chrono>

#include "core/mesh/peer_key.hpp"
#include "core/mesh/tls_link.hpp"
#include "portable/media_link_frames.hpp"
#include "portable/media_link_roles.hpp"
#include "portable/portable_text.hpp"

namespace j4::portable {
namespace {

using namespace std::chrono_literals;
using core::mesh::MeshErrorCode;

// Pause between attempts while the desktop cannot be reached; the pause goes through
// stop.wait_for, so a stop cuts it short.
constexpr auto kRetryPause = 250ms;
// Bound on each TCP connect, separate from the TLS link timeouts passed in by the caller.
constexpr auto kConnectTimeout = 10'000ms;

using Opened = std::expected<std::unique_ptr<core::mesh::FrameChannel>, MeshErrorCode>;

// One attempt at a TCP connection and the TLS handshake on it.
Opened open_once(const MediaLinkTarget& target,
                 const std::shared_ptr<const core::mesh::MeshTlsConfig>& tls,
                 core::mesh::TlsLinkTimeouts timeouts) {
  // Only the first resolved address is tried.
  const std::vector<TcpAddress> addresses = resolve_tcp(target.address, target.port);
  // An empty resolution and a failed connect both give PeerOffline, which the caller treats as
  // worth retrying.
  if (addresses.empty()) return std::unexpected(MeshErrorCode::PeerOffline);
  auto socket = connect_tcp(addresses.front(), kConnectTimeout);
  if (!socket) return std::unexpected(MeshErrorCode::PeerOffline);
  // TLS failures keep their own code, and the caller does not retry them.
  return core::mesh::open_tls_link(tls, std::move(*socket), target.host_id, timeouts);
}

}  // namespace

core::Result<std::unique_ptr<core::mesh::FrameChannel>> connect_to_desktop(
    const MediaLinkConfig& config) {
  const core::StopSignal& stop = *config.stop;
  const MediaLinkTarget& target = *config.target;
  std::unique_ptr<core::mesh::FrameChannel> channel;
  while (!channel) {
    // A stop before or between attempts gives a null channel: a quiet end, not an error.
    if (stop.is_set()) return nullptr;
    // The host key is parsed on every attempt; an unreadable one ends the loop at once as
    // PeerUntrusted.
    const auto pinned = core::mesh::parse_public_key(target.host_key);
    if (!pinned) return std::unexpected(error_code_text(MeshErrorCode::PeerUntrusted));
    if (!config.own_key) return std::unexpected(error_code_text(MeshErrorCode::LinkKeyUnavailable));
    auto built =
        core::mesh::client_tls_config(*config.own_key, core::mesh::PinnedServerKey{*pinned});
    if (!built) return std::unexpected(error_code_text(built.error()));
    Opened opened =
        open_once(target, core::mesh::share_tls_config(std::move(*built)), config.link_timeouts);
    if (opened) {
      channel = std::move(*opened);
    } else if (opened.error() != MeshErrorCode::PeerOffline) {
      return std::unexpected(error_code_text(opened.error()));
    } else if (stop.wait_for(kRetryPause)) {
      return nullptr;
    }
  }

  // The admit goes out first; the desktop must answer it with "ready".
  if (auto sent = channel->send_frame(admit_frame(config.request_id, config.mode)); !sent) {
    return std::unexpected(error_code_text(sent.error()));
  }
  auto answer = channel->recv_frame();
  if (!answer) return std::unexpected(error_code_text(answer.error()));
  // The desktop closing instead of answering, as it does for an admit it does not expect, reads as
  // peer_offline.
  if (!*answer) return std::unexpected(error_code_text(MeshErrorCode::PeerOffline));
  if (!is_ready(**answer))
    return std::unexpected(error_code_text(MeshErrorCode::LinkProtocolError));
  // A stop that arrives during the admit exchange drops the admitted channel and ends quietly.
  if (stop.is_set()) return nullptr;
  return channel;
}

}  // namespace j4::portable
