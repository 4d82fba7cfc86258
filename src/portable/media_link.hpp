#pragma once
// The media link of one session: the direct TCP connection between desktop and
// console, under TLS with each side pinning the other's raw Ed25519 key, that
// carries the session's audio as frames.
//
// The desktop listens and the console connects; the console sends "admit" with
// the session's request id and mode, the desktop answers "ready", and from
// then on one side captures and sends what its computer plays while the other
// plays it. One link thread runs per session; it reports only through the
// session's link status text and ends by setting the session's stop flag.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/mesh/frame_channel.hpp"
#include "core/mesh/mesh_error.hpp"
#include "core/mesh/mesh_key_pair.hpp"
#include "core/mesh/tls_link.hpp"
#include "core/util/error.hpp"
#include "core/util/json.hpp"
#include "portable/audio_device.hpp"
#include "portable/audio_thread.hpp"
#include "portable/link_status.hpp"
#include "portable/stop_flag.hpp"

namespace j4::portable {

// Where the console finds the desktop: its configuration's "address", "port",
// "hostKey" (the key to pin) and "hostId" (the desktop's peer id).
struct MediaLinkTarget {
  std::string address;
  std::uint16_t port = 0;
  std::string host_key;
  std::string host_id;
};

struct MediaLinkConfig {
  std::string request_id;
  // Named from the console's side: "transmit" makes the console send, "receive"
  // the desktop; with any other mode both sides only receive.
  std::string mode;
  // Present on the console (client role), absent on the desktop (server role).
  std::optional<MediaLinkTarget> target;
  // This side's link key pair: the desktop's host key, or the console's key.
  std::shared_ptr<const core::mesh::MeshKeyPair> own_key;
  // Desktop only: where to listen. The desktop listens on every IPv4 interface;
  // tests listen on the loopback address.
  std::uint16_t listen_port = 0;
  std::string listen_address = "0.0.0.0";
  // Desktop only: the portable state that started the session; its "publicKey"
  // is the console key to pin and its "consoleId" names the peer.
  core::json::Json session_state = core::json::Json::object();
  StopFlag stop;
  SharedLinkStatus link_status;
  // Desktop only: told why a connection was dropped before its admit (a failed
  // handshake); the link itself goes on listening. May be empty.
  std::function<void(core::mesh::MeshErrorCode)> on_refused_connection;
  // The sound system; null means platform_audio_backend().
  std::shared_ptr<AudioBackend> audio;
  // The bound on the TLS handshake of each connection, and then on each read
  // and write of the connected link (10 s and 2 s on both sides).
  core::mesh::TlsLinkTimeouts link_timeouts{};
};

// The link thread's body. Runs the role that the config names until the link
// ends: by the stop flag ("Audio off"), by the peer closing the connection
// ("Audio off"), or by a failure, whose translated message it leaves in the
// link status. In every case it sets the stop flag, then closes the connection
// and the listener. Returns why it ended, for callers that want the code
// behind the status text; the worker's threads ignore it.
core::Status run_media_link(MediaLinkConfig config);

// The sending half of a connected link: starts the capture thread and sends
// each block it hands over as a "pcm-v1" frame until the stop flag is set or
// the capture ends. Sets the stop flag, then waits for the capture thread.
// Errors: the frame channel's code (as error_code_text) when a send fails; the
// capture thread's own error; "audio_worker_failed" when it threw;
// "audio_packet_invalid" for a block outside the limits.
core::Status run_pcm_sender(core::mesh::FrameChannel& channel, const StopFlag& stop,
                            std::shared_ptr<AudioBackend> audio);

// The receiving half: starts the render thread and hands it each "pcm-v1"
// block, dropping blocks while it has 4 waiting, until the stop flag is set,
// the peer closes the connection (no error) or the render thread ends. Sets
// the stop flag, then waits for the render thread.
// Errors: the frame channel's code; "link_protocol_error" for a frame other
// than "pcm-v1"; "audio_packet_invalid" for a bad block; the render thread's
// own error, which takes precedence; "audio_worker_failed" when it threw.
core::Status run_pcm_receiver(core::mesh::FrameChannel& channel, const StopFlag& stop,
                              std::shared_ptr<AudioBackend> audio);

}  // namespace j4::portable
