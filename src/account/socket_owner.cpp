#include "account/socket_owner.hpp"

#include <fmt/format.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/net/socket_fd.hpp"
#include "core/util/unique_fd.hpp"

namespace j4::account {
namespace {

constexpr std::chrono::milliseconds kDiagTimeout{500};

// The kernel's TCP states (include/net/tcp_states.h) a connecting socket that
// some process still holds can be in: sending, or with its peer's end closed.
constexpr unsigned kTcpEstablished = 1;
constexpr unsigned kTcpCloseWait = 8;

// Whether the socket still belongs to a process. One whose owner closed it
// (an orphan in FIN-WAIT or TIME-WAIT, say) has no inode, and its owner as
// the kernel names it is uid 0 (/proc/net/tcp, and socket diagnostics on some
// kernels) whoever created it.
bool is_owned_connection(unsigned state, unsigned long inode) {
  return inode != 0 && (state == kTcpEstablished || state == kTcpCloseWait);
}

SocketOwner ask_sock_diag(int (*open_diagnostics)(), const sockaddr_in& source,
                          const sockaddr_in& destination) {
  core::UniqueFd fd(open_diagnostics());
  if (!fd.valid() || !core::net::set_socket_timeouts(fd.get(), kDiagTimeout)) {
    return SocketOwner::no_lookup();
  }

  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof(message);
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  // One socket, found by its four-tuple: its own address is the source.
  message.request.id.idiag_sport = source.sin_port;
  message.request.id.idiag_dport = destination.sin_port;
  message.request.id.idiag_src[0] = source.sin_addr.s_addr;
  message.request.id.idiag_dst[0] = destination.sin_addr.s_addr;
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd.get(), &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof(kernel)) != static_cast<ssize_t>(sizeof(message))) {
    return SocketOwner::no_lookup();
  }
  alignas(nlmsghdr) char buffer[8192];
  ssize_t got;
  do {
    got = ::recv(fd.get(), buffer, sizeof(buffer), 0);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return SocketOwner::no_lookup();
  int left = static_cast<int>(got);
  // NLMSG_OK spelt out: the macro compares the unsigned length with the signed
  // rest, which clang refuses; `left` stays signed so that NLMSG_NEXT ends the
  // walk by going negative.
  const auto fits = [](const nlmsghdr* header, int rest) {
    return rest >= static_cast<int>(sizeof(nlmsghdr)) && header->nlmsg_len >= sizeof(nlmsghdr) &&
           header->nlmsg_len <= static_cast<unsigned>(rest);
  };
  bool another_socket = false;
  for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); fits(header, left);
       header = NLMSG_NEXT(header, left)) {
    if (header->nlmsg_type == NLMSG_ERROR && header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
      // ENOENT: no socket has these ends. Any other error says nothing of it.
      const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
      return error->error == -ENOENT ? SocketOwner::no_such_socket() : SocketOwner::no_lookup();
    }
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      return SocketOwner::no_lookup();
    }
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    if (found->id.idiag_sport == source.sin_port && found->id.idiag_dport == destination.sin_port &&
        found->id.idiag_src[0] == source.sin_addr.s_addr &&
        found->id.idiag_dst[0] == destination.sin_addr.s_addr) {
      if (!is_owned_connection(found->idiag_state, found->idiag_inode)) {
        return SocketOwner::no_such_socket();
      }
      return SocketOwner::found(static_cast<uid_t>(found->idiag_uid));
    }
    another_socket = true;  // such as a listener on the source's port
  }
  return another_socket ? SocketOwner::no_such_socket() : SocketOwner::no_lookup();
}

// The whole of `digits` as a number in `base`; nothing when it is not one.
template <typename Number>
std::optional<Number> parse_number(std::string_view digits, int base) {
  Number value{};
  const auto [rest, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (error != std::errc() || rest != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// "0100007F:BA42": the address as the kernel prints it.
std::string proc_address(const sockaddr_in& address) {
  return fmt::format("{:08X}:{:04X}", address.sin_addr.s_addr, ntohs(address.sin_port));
}

SocketOwner read_proc_net_tcp(const std::string& table, const sockaddr_in& source,
                              const sockaddr_in& destination) {
  std::ifstream in(table);
  if (!in) return SocketOwner::no_lookup();
  std::stringstream text;
  text << in.rdbuf();
  // A line whose uid does not read counts as no line: the owner stays unknown.
  const auto uid = find_owner_in_proc_net_tcp(text.str(), source, destination);
  return uid ? SocketOwner::found(*uid) : SocketOwner::no_such_socket();
}

}  // namespace

std::optional<uid_t> find_owner_in_proc_net_tcp(std::string_view table, const sockaddr_in& source,
                                                const sockaddr_in& destination) {
  const std::string local = proc_address(source);
  const std::string remote = proc_address(destination);
  while (!table.empty()) {
    const std::size_t end = table.find('\n');
    const std::string_view line = table.substr(0, end);
    table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);

    std::vector<std::string_view> fields;
    for (std::size_t at = 0; at < line.size() && fields.size() < 10;) {
      const std::size_t start = line.find_first_not_of(' ', at);
      if (start == std::string_view::npos) break;
      const std::size_t stop = std::min(line.find(' ', start), line.size());
      fields.push_back(line.substr(start, stop - start));
      at = stop;
    }
    // sl, local, remote, st, queues, timer, retransmits, uid, timeout, inode
    if (fields.size() < 10 || fields[1] != local || fields[2] != remote) continue;
    const auto state = parse_number<unsigned>(fields[3], 16);
    const auto inode = parse_number<unsigned long>(fields[9], 10);
    if (!state || !inode || !is_owned_connection(*state, *inode)) return std::nullopt;
    return parse_number<uid_t>(fields[7], 10);
  }
  return std::nullopt;
}

int open_sock_diag_socket() {
  return ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
}

SocketOwner tcp_socket_owner_from(const SocketOwnerSources& sources, const sockaddr_in& source,
                                  const sockaddr_in& destination) {
  const SocketOwner asked = ask_sock_diag(sources.open_diagnostics, source, destination);
  if (asked.answer == SocketOwner::Answer::Found) return asked;
  // The table is read even after "no such socket": the diagnostics give ENOENT
  // too when the kernel has no TCP module for them.
  const SocketOwner listed = read_proc_net_tcp(sources.tcp_table, source, destination);
  return listed.answer == SocketOwner::Answer::NoLookup ? asked : listed;
}

SocketOwner tcp_socket_owner(const sockaddr_in& source, const sockaddr_in& destination) {
  return tcp_socket_owner_from(SocketOwnerSources{}, source, destination);
}

}  // namespace j4::account
