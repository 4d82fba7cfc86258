// The desktop's side of the media link: listen, accept, handshake, admit.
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

constexpr int kBacklog = 128;
// Attempts 1 to 20 are each followed by a 100 ms pause, so binding is given up after about 20 ×
// 100 ms = 2 s.
constexpr int kBindAttempts = 21;
constexpr auto kBindRetry = 100ms;
constexpr auto kAcceptPause = 100ms;

std::string text_member(const core::json::Json& state, std::string_view key) {
  // A missing member reads as empty.
  return core::json::get_string(state, key).value_or("");
}

// The TLS setup that pins the console's key; nothing while the key is missing
// or the setup cannot be built.
std::shared_ptr<const core::mesh::MeshTlsConfig> server_config(const MediaLinkConfig& config,
                                                               const std::string& public_key) {
  // A null result makes accept_console skip accepting until a config can be built.
  if (!config.own_key) return nullptr;
  const auto pinned = core::mesh::parse_public_key(public_key);
  if (!pinned) return nullptr;
  auto built = core::mesh::server_tls_config(*config.own_key, core::mesh::PinnedClientKey{*pinned});
  if (!built) return nullptr;
  return core::mesh::share_tls_config(std::move(*built));
}

}  // namespace

core::Result<std::optional<UniqueFd>> open_media_listener(const MediaLinkConfig& config) {
  const core::StopSignal& stop = *config.stop;
  for (int attempt = 1;; ++attempt) {
    if (stop.is_set()) return std::nullopt;
    auto listener = listen_tcp(config.listen_address, config.listen_port, kBacklog);
    if (listener) {
      // The listener is made non-blocking so that accepting does not hold up the stop checks
      // between rounds.
      if (!set_nonblocking(listener->get())) {
        return std::unexpected(error_code_text(MeshErrorCode::MeshUnreachable));
      }
      return std::optional<UniqueFd>(std::move(*listener));
    }
    // The last attempt also failed to bind.
    if (attempt == kBindAttempts) {
      return std::unexpected(error_code_text(MeshErrorCode::MeshUnreachable));
    }
    if (stop.wait_for(kBindRetry)) return std::nullopt;
  }
}

core::Result<std::unique_ptr<core::mesh::FrameChannel>> accept_console(
    const MediaLinkConfig& config, int listener) {
  const core::StopSignal& stop = *config.stop;
  // Both keys are read from the session state once, before the loop.
  const std::string public_key = text_member(config.session_state, "publicKey");
  const std::string console_id = text_member(config.session_state, "consoleId");
  while (!stop.is_set()) {
    // The TLS setup is built each round. While it is null, accept_pending is not called, so
    // clients stay queued on the listener without an answer.
    auto tls = server_config(config, public_key);
    std::optional<UniqueFd> socket;
    if (tls) socket = accept_pending(listener);
    if (socket) {
      // A connection that fails the handshake is not the session's console,
      // whatever it is: drop it and keep listening.
      auto opened = core::mesh::open_tls_link(std::move(tls), std::move(*socket), console_id,
                                              config.link_timeouts);
      if (opened) {
        std::unique_ptr<core::mesh::FrameChannel> channel = std::move(*opened);
        // The first frame on a handshaken connection must be the session's admit.
        auto admit = channel->recv_frame();
        // A receive failure here ends the whole accept with its code, unlike a failed handshake,
        // which only drops that connection.
        if (!admit) return std::unexpected(error_code_text(admit.error()));
        if (!*admit) return std::unexpected(error_code_text(MeshErrorCode::PeerOffline));
        // The payload must equal requestId + ":" + mode byte for byte.
        if (is_expected_admit(**admit, config.request_id, config.mode)) {
          if (auto sent = channel->send_frame(ready_frame()); !sent) {
            return std::unexpected(error_code_text(sent.error()));
          }
          return channel;
        }
        // Another request or mode: this connection closes as `channel` goes.
      } else if (config.on_refused_connection) {
        // The handshake's failure code goes to the optional callback; the link tests use this to
        // observe refusals.
        config.on_refused_connection(opened.error());
      }
    }
    // The pause also follows a rejected connection. A stop ends the loop, and a null channel is
    // returned.
    if (stop.wait_for(kAcceptPause)) break;
  }
  return nullptr;
}

}  // namespace j4::portable
