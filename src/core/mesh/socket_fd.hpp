#pragma once
// An owned socket descriptor and the socket settings the mesh link needs.

#include <chrono>
#include <utility>

namespace j4::core::mesh {

// Closes the descriptor it holds when it goes away.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes the held descriptor, if any.
  void reset();

 private:
  int fd_ = -1;
};

// Clears O_NONBLOCK; false when the descriptor refuses.
bool set_blocking(int fd);

// Sets the receive and send time-outs of a socket (zero: wait forever); false on failure.
bool set_socket_timeouts(int fd, std::chrono::milliseconds timeout);

// Ends the sending side of a socket and reads and discards what the peer still
// sends until it closes too, for at most `limit` and 64 KiB. Called before
// closing after a fatal alert: a socket closed with unread data sends a reset,
// and the peer's kernel then drops the alert before the peer has read it.
void shutdown_and_drain(int fd, std::chrono::milliseconds limit);

}  // namespace j4::core::mesh
