/*
 * Accepts loopback TCP connections on one thread and runs the handler for each on a worker thread
 * of its own, keeping the set of open sockets. Teardown order is fixed: set the stop flag, join
 * the acceptor, shut the open sockets down, then join the workers.
 */
#include "testing/connection_server.hpp"

#include <sys/socket.h>
#include <unistd.h>

namespace j4::testing {

ConnectionServer::ConnectionServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = bind_loopback(64, port_);
  acceptor_ = std::thread([this] { accept_loop(); });
}

ConnectionServer::~ConnectionServer() {
  stop_.store(true);
  acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    // Only shutdown here, not close: each worker still owns its fd and closes it in serve;
    // shutdown makes the worker's blocked reads and writes return.
    for (const int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  // No new workers start once the acceptor has ended.
  for (std::thread& worker : workers_) worker.join();
}

void ConnectionServer::accept_loop() {
  while (wait_readable(listener_.get(), stop_) == WaitResult::Ready) {
    const int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept is skipped and the loop goes back to waiting.
    if (fd < 0) continue;
    accepted_.fetch_add(1);
    std::lock_guard lock(mutex_);
    open_.insert(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void ConnectionServer::serve(int fd) {
  handler_(fd, stop_);
  std::lock_guard lock(mutex_);
  // The fd leaves open_ before it is closed, under the lock, so the destructor never shuts down a
  // descriptor number that close has freed for reuse.
  open_.erase(fd);
  ::close(fd);
}

}  // namespace j4::testing
