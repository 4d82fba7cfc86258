#pragma once
// An X server (Xvfb) of one test's own, on a display number Xvfb picks itself
// (-displayfd), never on the network, that does not reset when its last
// client leaves: clipboard tests own its selections
// without touching the windows of tests running beside them.

#include <sys/types.h>

#include <string>

namespace j4::testing {

// The display Xvfb started with -displayfd names on `fd` (":<n>"), read until
// its line ends, the pipe closes or 60 s pass; empty when it named none.
// Closes `fd`.
std::string read_xvfb_display(int fd);

class PrivateXvfb {
 public:
  // Starts Xvfb and waits (at most 60 s, a bound on a hang) for it to name
  // its display; aborts the test program when it does not come up.
  PrivateXvfb();
  // Stops the server (SIGTERM, then reaps it).
  ~PrivateXvfb();
  PrivateXvfb(const PrivateXvfb&) = delete;
  PrivateXvfb& operator=(const PrivateXvfb&) = delete;

  // ":<n>".
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace j4::testing
