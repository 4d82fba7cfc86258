#include "testing/loopback_ports.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "testing/setup_failure.hpp"

namespace j4::testing {
namespace {

// Starts a non-blocking connection to 127.0.0.1:port; true when it completes
// within a short wait.
bool connects_quickly(int port, Fd& out) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) setup_failed("creating a socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const int rc = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  bool done = rc == 0;
  if (!done && errno == EINPROGRESS) {
    pollfd entry{fd.get(), POLLOUT, 0};
    done = ::poll(&entry, 1, 100) > 0;
  }
  out = std::move(fd);
  return done;
}

}  // namespace

std::string loopback_url(int port, std::string_view path) {
  return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
}

ReservedPort::ReservedPort() { socket_ = bind_loopback(-1, port_); }

StalledConnectPort::StalledConnectPort() {
  listener_ = bind_loopback(0, port_);
  // The first connections fill the accept queue; once one of them hangs, so
  // will every later one.
  for (int attempt = 0; attempt < 16; ++attempt) {
    Fd filler;
    const bool connected = connects_quickly(port_, filler);
    fillers_.push_back(std::move(filler));
    if (!connected) return;
  }
  setup_failed("filling the accept queue of a loopback port");
}

SilentServer::SilentServer()
    : server_(std::make_unique<ConnectionServer>([](int fd, const std::atomic<bool>& stop) {
        char buffer[4096];
        while (wait_readable(fd, stop) == WaitResult::Ready) {
          const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
          if (got == 0 || (got < 0 && errno != EINTR)) return;
        }
      })) {}

RawResponseServer::RawResponseServer(std::string raw_reply, RawEnding ending)
    : raw_(std::move(raw_reply)),
      server_(
          std::make_unique<ConnectionServer>([this, ending](int fd, const std::atomic<bool>& stop) {
            if (read_http_head(fd, stop).empty()) return;
            write_all(fd, raw_);
            if (ending == RawEnding::Reset) {
              // The server closes the socket when the handler returns; with a zero
              // linger that close sends a reset instead of a FIN.
              const linger abort{1, 0};
              ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
              return;
            }
            ::shutdown(fd, SHUT_WR);
            // Let the client read the bytes before the socket closes.
            char buffer[256];
            while (wait_readable(fd, stop, std::chrono::milliseconds(2000)) == WaitResult::Ready) {
              if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
            }
          })) {}

}  // namespace j4::testing
