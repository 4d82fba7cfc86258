#pragma once
// Which local user a TCP connection over IPv4 comes from: the user id that owns
// the connecting socket. The sign-in's callback carries the attempt's state,
// which any local user can read from the browser's command line, so its
// listener answers only connections of its own user.
//
// Asked of the kernel's socket diagnostics (NETLINK_SOCK_DIAG) and, where that
// is not available, read from /proc/net/tcp, whose lines look like
//
//   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid ...
//    0: 0100007F:BA42 0100007F:C5B6 01 00000000:00000000 00:00000000 00000000  1000 ...
//
// with each address as the hex of its 32-bit value in this host's byte order
// and each port as 4 hex digits.

#include <netinet/in.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string_view>

namespace j4::account {

// The owner of the socket whose own address is `source` and whose peer is
// `destination`; nothing when the lookup cannot answer.
using SocketOwnerLookup =
    std::function<std::optional<uid_t>(const sockaddr_in& source, const sockaddr_in& destination)>;

// The system's answer: socket diagnostics first, then /proc/net/tcp.
std::optional<uid_t> tcp_socket_owner(const sockaddr_in& source, const sockaddr_in& destination);

// The uid column of the line of a /proc/net/tcp text whose local and remote
// addresses are `source` and `destination`; nothing when no line has them or
// its uid does not read as a number.
std::optional<uid_t> find_owner_in_proc_net_tcp(std::string_view table, const sockaddr_in& source,
                                                const sockaddr_in& destination);

}  // namespace j4::account
