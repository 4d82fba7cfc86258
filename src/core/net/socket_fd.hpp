#pragma once
// Socket settings and waits shared by the mesh link and the sign-in listener.

#include <chrono>
#include <optional>

#include "core/util/unique_fd.hpp"

namespace j4::core::net {

// Clears O_NONBLOCK; false when the descriptor refuses.
bool set_blocking(int fd);

// Sets the receive and send time-outs of a socket (zero: wait forever); false on failure.
bool set_socket_timeouts(int fd, std::chrono::milliseconds timeout);

enum class SocketDirection { Receive, Send };

// The socket's receive or send time-out (zero: none); nothing when it cannot be read.
std::optional<std::chrono::milliseconds> socket_timeout(int fd, SocketDirection direction);

// Waits until the socket can be read from (or written to) or `deadline` passes.
// True when it can, or when it has failed or closed (the next read or write
// reports that); false once the deadline has passed.
bool wait_until_ready(int fd, SocketDirection direction,
                      std::chrono::steady_clock::time_point deadline);

// Ends the sending side of a socket and reads and discards what the peer still
// sends until it closes too, for at most `limit` and 64 KiB. Called before
// closing after a fatal alert: a socket closed with unread data sends a reset,
// and the peer's kernel then drops the alert before the peer has read it.
void shutdown_and_drain(int fd, std::chrono::milliseconds limit);

}  // namespace j4::core::net
