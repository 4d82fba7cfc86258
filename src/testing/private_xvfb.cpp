#include "testing/private_xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "testing/setup_failure.hpp"

extern char** environ;

namespace j4::testing {

std::string read_xvfb_display(int fd) {
  std::string number;
  pollfd reader{fd, POLLIN, 0};
  while (::poll(&reader, 1, 60000) > 0) {
    char c = 0;
    if (::read(fd, &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  ::close(fd);
  return number.empty() ? std::string() : ":" + number;
}

PrivateXvfb::PrivateXvfb() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) setup_failed("creating a pipe for Xvfb");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Xvfb writes the display number to fd 3, a dup of the pipe's end.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  std::vector<std::string> args = {"Xvfb",       "-displayfd", "3",   "-screen", "0",
                                   "640x480x24", "-nolisten",  "tcp", "-noreset"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int rc = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    setup_failed("starting Xvfb");
  }
  display_ = read_xvfb_display(fds[0]);
  if (display_.empty()) setup_failed("Xvfb did not name its display");
}

PrivateXvfb::~PrivateXvfb() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace j4::testing
