#pragma once
// Which local user a TCP connection over IPv4 comes from: the user id that owns
// the connecting socket. The sign-in's callback carries the attempt's state,
// which any local user can read from the browser's command line, so its
// listener answers only connections of its own user.
//
// Asked of the kernel's socket diagnostics (NETLINK_SOCK_DIAG) and, where those
// do not name the owner, read from /proc/net/tcp, whose lines look like
//
//   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode
//   ...
//    0: 0100007F:BA42 0100007F:C5B6 01 00000000:00000000 00:00000000 00000000  1000        0 4711
//    ...
//
// with each address as the hex of its 32-bit value in this host's byte order
// and each port as 4 hex digits.

#include <netinet/in.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace j4::account {

// What a lookup of a socket's owner found out. The sign-in's listener lets a
// connection through only when its owner is found to be its own user; a socket
// the system does not know, or that no process holds any more, such as one
// reset or closed before its connection was accepted, gets no further, and
// neither does one whose owner the system cannot be asked about.
struct SocketOwner {
  enum class Answer {
    Found,         // `uid` owns the socket
    NoSuchSocket,  // the system was asked and holds no socket with these ends
    NoLookup,      // the system could not be asked: no mechanism answered
  };
  Answer answer = Answer::NoLookup;
  uid_t uid = 0;  // with Found only

  static SocketOwner found(uid_t uid) { return {Answer::Found, uid}; }
  static SocketOwner no_such_socket() { return {Answer::NoSuchSocket}; }
  static SocketOwner no_lookup() { return {Answer::NoLookup}; }
  bool operator==(const SocketOwner&) const = default;
};

// The owner of the socket whose own address is `source` and whose peer is
// `destination`.
using SocketOwnerLookup =
    std::function<SocketOwner(const sockaddr_in& source, const sockaddr_in& destination)>;

// The system's answer: Found when socket diagnostics or /proc/net/tcp name the
// owner; NoSuchSocket when either of them was asked and neither has the socket
// held by a process: one with these ends that has no inode, or is in a state
// other than established or close-wait, is no longer any process's (closed
// before its connection was accepted, its owner may be named as uid 0); NoLookup
// only when neither could be asked (no diagnostics socket, or no answer to it,
// and /proc/net/tcp unreadable).
SocketOwner tcp_socket_owner(const sockaddr_in& source, const sockaddr_in& destination);

// Opens the socket-diagnostics netlink socket as socket(2) does: its
// descriptor, or -1 with errno set.
int open_sock_diag_socket();

// What tcp_socket_owner asks; tests make either unavailable.
struct SocketOwnerSources {
  int (*open_diagnostics)() = open_sock_diag_socket;
  std::string tcp_table = "/proc/net/tcp";
};

// tcp_socket_owner, asking `sources`.
SocketOwner tcp_socket_owner_from(const SocketOwnerSources& sources, const sockaddr_in& source,
                                  const sockaddr_in& destination);

// The uid column of the line of a /proc/net/tcp text whose local and remote
// addresses are `source` and `destination`; nothing when no line has them, its
// state (hex) is not established (01) or close-wait (08), its inode is 0, or
// its state, uid or inode does not read as a number.
std::optional<uid_t> find_owner_in_proc_net_tcp(std::string_view table, const sockaddr_in& source,
                                                const sockaddr_in& destination);

}  // namespace j4::account
