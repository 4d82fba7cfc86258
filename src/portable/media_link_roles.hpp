#pragma once
// The two ways a media link comes up: the desktop accepts the console's
// connection and admits it; the console connects and is admitted. Each gives
// the frame channel of the admitted connection, or a null one when the stop
// flag ended the wait quietly.

#include <memory>
#include <optional>

#include "core/mesh/frame_channel.hpp"
#include "core/util/error.hpp"
#include "portable/link_socket.hpp"
#include "portable/media_link.hpp"

namespace j4::portable {

// Binds the desktop's listener, trying again every 100 ms for about 2 s while
// the port is still held (by the previous session's link, for one). Nothing
// when the stop flag is set meanwhile. Error "mesh_unreachable" when it cannot
// bind or make the listener non-blocking.
core::Result<std::optional<UniqueFd>> open_media_listener(const MediaLinkConfig& config);

// Accepts connections on the listener until one is the session's console: it
// completes the TLS handshake with the console's pinned key and sends the
// session's "admit", which is answered with "ready". Every other connection is
// closed and the listener keeps waiting, every 100 ms. While the session state
// has no usable "publicKey", nothing is accepted.
// Errors: a receive failure on an admitted TLS connection (its code);
// "peer_offline" when the console closes before its admit; the code of a failed
// "ready".
core::Result<std::unique_ptr<core::mesh::FrameChannel>> accept_console(
    const MediaLinkConfig& config, int listener);

// Connects to the desktop, trying again every 250 ms while it cannot be
// reached ("peer_offline"), sends "admit" and waits for "ready".
// Errors: "peer_untrusted" when "hostKey" does not parse; the TLS failure's
// code; "link_protocol_error" when the answer is not "ready"; "peer_offline"
// when the desktop closes instead of answering.
core::Result<std::unique_ptr<core::mesh::FrameChannel>> connect_to_desktop(
    const MediaLinkConfig& config);

}  // namespace j4::portable
