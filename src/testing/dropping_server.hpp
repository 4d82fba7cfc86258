#pragma once
// A loopback HTTP/1.1 server that reads a request whole and then ends its
// connection without a byte of reply: the server that took a request and died
// on it, or whose idle close raced a request on a kept-alive connection. It
// answers the other requests with 200 "ok" (no body to a HEAD) and keeps their connections alive,
// and records every request it read, so that a test sees whether a client sent
// one twice.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "testing/connection_server.hpp"
#include "testing/loopback_ports.hpp"

namespace j4::testing {

// Which requests go unanswered.
enum class Unanswered {
  AllButTheFirst,       // every request after the first one the server received
  SecondOnAConnection,  // the second request on each connection
};

class DroppingServer {
 public:
  explicit DroppingServer(Unanswered which, RawEnding ending = RawEnding::Close);

  int port() const { return server_->port(); }
  std::string url(std::string_view path = "/") const { return loopback_url(port(), path); }
  // Connections accepted so far.
  std::size_t accepted() const { return server_->accepted(); }
  // The request line and the body of each request read whole, in arrival order
  // ("POST /x HTTP/1.1" and its body).
  struct Seen {
    std::string line;
    std::string body;
  };
  std::vector<Seen> requests() const;

 private:
  void serve(int fd, const std::atomic<bool>& stop);

  Unanswered which_;
  RawEnding ending_;
  mutable std::mutex mutex_;
  std::vector<Seen> requests_;
  std::unique_ptr<ConnectionServer> server_;
};

}  // namespace j4::testing
