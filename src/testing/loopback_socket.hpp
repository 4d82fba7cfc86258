#pragma once
// Small POSIX socket helpers for the loopback fakes.

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>

#include "core/util/unique_fd.hpp"

namespace j4::testing {

using Fd = core::UniqueFd;

// A TCP socket bound to 127.0.0.1 on an ephemeral port (SO_REUSEADDR),
// listening with `backlog` when it is not negative, merely bound otherwise.
// Stores the port; aborts the test program on failure.
Fd bind_loopback(int backlog, int& port);

// A blocking TCP connection to host:port, where host is an IPv4 or IPv6
// literal (without brackets); an invalid Fd on failure.
Fd connect_to(const std::string& host, int port);

// Writes everything (MSG_NOSIGNAL); false when the peer is gone.
bool write_all(int fd, std::string_view data);

enum class WaitResult { Ready, TimedOut, Stopped };
// Waits until `fd` can be read, `stop` is set (looked at every 20 ms) or the
// time-out passes (a negative time-out waits without limit).
WaitResult wait_readable(int fd, const std::atomic<bool>& stop,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));

// Reads until the blank line that ends an HTTP head, at most `limit` bytes;
// returns everything read (the head and whatever followed it in the same
// reads), or an empty text when the peer closed first or `stop` was set.
std::string read_http_head(int fd, const std::atomic<bool>& stop, std::size_t limit = 65536);

}  // namespace j4::testing
