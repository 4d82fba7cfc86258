#pragma once
// A forward HTTP proxy on 127.0.0.1 that records every request it is asked to
// carry. Plain requests (absolute-URI form) are forwarded with
// "Connection: close"; CONNECT opens a tunnel. Only loopback targets
// (127.0.0.0/8, "localhost", [::1]) are carried; any other gets a 502, so a
// test can never reach beyond this computer through it.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/connection_server.hpp"

namespace j4::testing {

struct ProxiedRequest {
  std::string method{};
  std::string target{};  // the absolute URL, or "host:port" of a CONNECT
  std::vector<std::pair<std::string, std::string>> headers{};  // as sent to the proxy
};

class RecordingProxy {
 public:
  RecordingProxy();
  ~RecordingProxy();
  RecordingProxy(const RecordingProxy&) = delete;
  RecordingProxy& operator=(const RecordingProxy&) = delete;

  int port() const;
  // "http://127.0.0.1:<port>": the value for http_proxy.
  std::string url() const;

  // Everything asked of the proxy so far, in arrival order.
  std::vector<ProxiedRequest> requests() const;
  // The targets of requests(): absolute URLs, or "host:port" for CONNECT.
  std::vector<std::string> targets() const;

 private:
  void handle(int fd, const std::atomic<bool>& stop);

  mutable std::mutex mutex_;
  std::vector<ProxiedRequest> requests_;
  std::unique_ptr<ConnectionServer> server_;  // last: stops before the rest goes
};

}  // namespace j4::testing
