/*
 * Finds this machine's IPv4 address by binding a UDP socket to any local address, connecting it
 * toward a fixed remote address and reading back the local address the kernel chose. UdpSocket
 * owns the descriptor for the whole probe.
 */
#include "app/lan_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace j4::app {
namespace {

// Closes the descriptor on every early return; copying is deleted so it is never closed twice.
class UdpSocket {
 public:
  UdpSocket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~UdpSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string probe_lan_address() {
  UdpSocket sock;
  if (sock.fd() < 0) return {};

  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  any.sin_port = 0;
  if (::bind(sock.fd(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return {};

  // Connecting a UDP socket only picks the route and the local address.
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(9);
  if (::inet_pton(AF_INET, "192.0.2.1", &target.sin_addr) != 1) return {};
  if (::connect(sock.fd(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    return {};
  }

  sockaddr_in local{};
  socklen_t length = sizeof local;
  // After connect, the socket's local address is that of the interface on the chosen route.
  if (::getsockname(sock.fd(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return {};
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) == nullptr) return {};
  return text;
}

}  // namespace j4::app
