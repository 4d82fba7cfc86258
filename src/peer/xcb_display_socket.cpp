#include "peer/xcb_display_socket.hpp"

#include <X11/Xauth.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace j4::peer {
namespace {

using Deadline = std::chrono::steady_clock::time_point;

constexpr int kXTcpPort = 6000;
constexpr std::string_view kCookieName = "MIT-MAGIC-COOKIE-1";

// Waits until the connect under way on `fd` has ended; true when it succeeded.
bool finish_connect(int fd, Deadline deadline) {
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd, POLLOUT, 0};
    const int ready =
        ::poll(&entry, 1, static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
}

// A non-blocking socket connected to `address`, or an invalid one.
core::UniqueFd connect_to(const sockaddr* address, socklen_t length, Deadline deadline) {
  core::UniqueFd fd(::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return {};
  if (::connect(fd.get(), address, length) == 0) return fd;
  // A local socket never gives EINPROGRESS: EAGAIN there means a full backlog.
  if (errno != EINPROGRESS || !finish_connect(fd.get(), deadline)) return {};
  return fd;
}

core::UniqueFd connect_local(int display, Deadline deadline) {
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(display);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The abstract name (a NUL, then the path) first, as libxcb does: it needs
  // no file, so it also works where /tmp is private.
  std::memcpy(address.sun_path + 1, path.data(), path.size());
  const auto abstract_length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
  if (auto fd = connect_to(reinterpret_cast<const sockaddr*>(&address), abstract_length, deadline);
      fd.valid()) {
    return fd;
  }
  address = {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  return connect_to(reinterpret_cast<const sockaddr*>(&address), sizeof address, deadline);
}

core::UniqueFd connect_tcp(const std::string& host, int display, Deadline deadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
  addrinfo* list = nullptr;
  const std::string port = std::to_string(kXTcpPort + display);
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0) return {};
  core::UniqueFd fd;
  for (const addrinfo* entry = list; entry != nullptr && !fd.valid(); entry = entry->ai_next) {
    fd = connect_to(entry->ai_addr, entry->ai_addrlen, deadline);
  }
  ::freeaddrinfo(list);
  return fd;
}

// The address the authority file keys the server on `fd` under: this host's
// name for a local socket or a loopback address, else the peer's address.
struct AuthorityAddress {
  unsigned short family = FamilyLocal;
  std::string bytes;
};

std::optional<AuthorityAddress> authority_address(int fd) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return std::nullopt;
  AuthorityAddress address;
  auto bytes_of = [](const void* data, std::size_t size) {
    return std::string(static_cast<const char*>(data), size);
  };
  if (peer.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&in6)) {
      in_addr in4{};
      std::memcpy(&in4, in6.s6_addr + 12, sizeof in4);
      if (in4.s_addr != htonl(INADDR_LOOPBACK)) {
        address = {XCB_FAMILY_INTERNET, bytes_of(&in4, sizeof in4)};
      }
    } else if (!IN6_IS_ADDR_LOOPBACK(&in6)) {
      address = {XCB_FAMILY_INTERNET_6, bytes_of(&in6, sizeof in6)};
    }
  } else if (peer.ss_family == AF_INET) {
    const auto& in4 = reinterpret_cast<const sockaddr_in&>(peer).sin_addr;
    if (in4.s_addr != htonl(INADDR_LOOPBACK)) {
      address = {XCB_FAMILY_INTERNET, bytes_of(&in4, sizeof in4)};
    }
  } else if (peer.ss_family != AF_UNIX) {
    return std::nullopt;
  }
  if (address.family == FamilyLocal) {
    std::array<char, HOST_NAME_MAX + 1> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0) return std::nullopt;
    address.bytes = name.data();
  }
  return address;
}

// The authority file libXau reads: $XAUTHORITY, else .Xauthority in $HOME.
std::string authority_file() {
  if (const char* file = std::getenv("XAUTHORITY")) return file;
  const char* home = std::getenv("HOME");
  if (home == nullptr) return {};
  return std::string(home) + (std::string_view(home) == "/" ? ".Xauthority" : "/.Xauthority");
}

}  // namespace

std::optional<XcbDisplaySocket> connect_xcb_display(const std::string& display, Deadline deadline) {
  char* host_text = nullptr;
  XcbDisplaySocket socket;
  if (xcb_parse_display(display.c_str(), &host_text, &socket.display, &socket.screen) == 0) {
    return std::nullopt;
  }
  // A "protocol/" before the host is parsed away.
  const std::string host = host_text != nullptr ? host_text : "";
  std::free(host_text);
  const bool local = host.empty() || host == "unix";
  socket.fd =
      local ? connect_local(socket.display, deadline) : connect_tcp(host, socket.display, deadline);
  if (!socket.fd.valid()) return std::nullopt;
  return socket;
}

void XcbCredential::Dispose::operator()(xauth* entry) const { XauDisposeAuth(entry); }

XcbCredential::XcbCredential(xauth* entry) : entry_(entry) {
  info_.namelen = entry->name_length;
  info_.name = entry->name;
  info_.datalen = entry->data_length;
  info_.data = entry->data;
}

std::optional<XcbCredential> XcbCredential::find(const XcbDisplaySocket& socket) {
  const auto address = authority_address(socket.fd.get());
  if (!address) return std::nullopt;
  // Not XauGetBestAuthByAddr: it names the file through XauFileName, whose
  // buffer is shared by every thread. The entries are read with libXau all
  // the same, and matched by its rules: a wild family or an empty display
  // number matches any.
  const std::string path = authority_file();
  if (path.empty()) return std::nullopt;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rbe"), &std::fclose);
  if (!file) return std::nullopt;
  const std::string number = std::to_string(socket.display);
  auto field = [](const char* data, unsigned short length) {
    return std::string_view(data, length);
  };
  while (xauth* entry = XauReadAuth(file.get())) {
    const bool host = entry->family == FamilyWild ||
                      (entry->family == address->family &&
                       field(entry->address, entry->address_length) == address->bytes);
    const bool display =
        entry->number_length == 0 || field(entry->number, entry->number_length) == number;
    if (host && display && field(entry->name, entry->name_length) == kCookieName) {
      return XcbCredential(entry);
    }
    XauDisposeAuth(entry);
  }
  return std::nullopt;
}

}  // namespace j4::peer
