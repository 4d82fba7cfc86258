#pragma once
// Loopback ports that misbehave on purpose, for the failure paths of clients.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "testing/connection_server.hpp"
#include "testing/loopback_socket.hpp"

namespace j4::testing {

// "http://127.0.0.1:<port>" followed by the path.
std::string loopback_url(int port, std::string_view path = "/");

// A port on 127.0.0.1 kept for one test: a socket with SO_REUSEADDR is bound to
// it but never listens, so the kernel hands the port to no one else, while code
// under test that binds with SO_REUSEADDR can still listen on it. Unlike a port
// found free and then released, no other test can take it in between.
class ReservedPort {
 public:
  ReservedPort();
  int port() const { return port_; }
  std::string url(std::string_view path = "/") const { return loopback_url(port_, path); }

 private:
  int port_ = 0;
  Fd socket_;
};

// Nothing listens on a reserved port, so connections to it are refused; and no
// one else can start listening there meanwhile.
using RefusedPort = ReservedPort;

// A port on 127.0.0.1 where connecting never completes: it listens with a
// backlog of one that is kept full, so the kernel drops further connection
// attempts (for connect time-outs).
class StalledConnectPort {
 public:
  StalledConnectPort();
  int port() const { return port_; }
  std::string url(std::string_view path = "/") const { return loopback_url(port_, path); }

 private:
  int port_ = 0;
  Fd listener_;
  std::vector<Fd> fillers_;
};

// Accepts connections, reads whatever arrives and never answers (for overall
// time-outs and cancellation while waiting for a reply).
class SilentServer {
 public:
  SilentServer();
  int port() const { return server_->port(); }
  std::string url(std::string_view path = "/") const { return loopback_url(port(), path); }
  std::size_t accepted() const { return server_->accepted(); }

 private:
  std::unique_ptr<ConnectionServer> server_;
};

// How a raw reply ends: an orderly close, or a TCP reset (SO_LINGER of zero)
// that makes the client's next receive fail with ECONNRESET.
enum class RawEnding { Close, Reset };

// Answers every request with exactly the given bytes once its head has been
// read, then ends the connection (for malformed, truncated or reset replies).
class RawResponseServer {
 public:
  explicit RawResponseServer(std::string raw_reply, RawEnding ending = RawEnding::Close);
  int port() const { return server_->port(); }
  std::string url(std::string_view path = "/") const { return loopback_url(port(), path); }
  std::size_t accepted() const { return server_->accepted(); }

 private:
  std::string raw_;
  std::unique_ptr<ConnectionServer> server_;
};

}  // namespace j4::testing
