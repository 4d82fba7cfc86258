#pragma once
// A loopback TCP listener that runs a handler on its own thread for every
// connection; the base of the socket-level fakes (proxy, silent and raw servers).

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "testing/loopback_socket.hpp"

namespace j4::testing {

class ConnectionServer {
 public:
  // Gets the connected socket (owned by the server: it is closed once the
  // handler returns) and the stop flag, which is set when the server goes away.
  using Handler = std::function<void(int fd, const std::atomic<bool>& stop)>;

  // Listens on 127.0.0.1 on an ephemeral port before returning.
  explicit ConnectionServer(Handler handler);
  // Sets the stop flag, shuts every open connection down and joins the threads.
  ~ConnectionServer();
  ConnectionServer(const ConnectionServer&) = delete;
  ConnectionServer& operator=(const ConnectionServer&) = delete;

  int port() const { return port_; }
  // Connections accepted so far.
  std::size_t accepted() const { return accepted_.load(); }

 private:
  void accept_loop();
  void serve(int fd);

  Handler handler_;
  int port_ = 0;
  Fd listener_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> accepted_{0};
  std::mutex mutex_;
  std::set<int> open_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace j4::testing
