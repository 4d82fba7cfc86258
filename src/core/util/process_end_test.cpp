#include "core/util/process_end.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <string>
#include <thread>

namespace j4::core {
namespace {

// Where the child's exit handlers would write that they ran.
int exit_handler_marker_fd = -1;

void mark_exit_handler(const char* what) {
  (void)!::write(exit_handler_marker_fd, what, std::char_traits<char>::length(what));
}

struct MarksItsDestruction {
  ~MarksItsDestruction() { mark_exit_handler("static destructor\n"); }
};

std::string read_to_end(int fd) {
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// A forked child writes to its standard streams (stdout is a pipe, so the C
// stream holds what it got in its buffer), registers an exit handler and a
// static destructor, starts a thread that never ends, and calls end_process.
TEST(EndProcessTest, FlushesTheStreamsAndRunsNoExitHandlerBesideALiveThread) {
  int output[2];
  int marker[2];
  ASSERT_EQ(::pipe(output), 0);
  ASSERT_EQ(::pipe(marker), 0);
  // What this process has buffered must not reach the child's streams.
  std::cout.flush();
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(output[0]);
    ::close(marker[0]);
    if (::dup2(output[1], STDOUT_FILENO) < 0) ::_exit(90);
    exit_handler_marker_fd = marker[1];
    std::atexit([] { mark_exit_handler("atexit handler\n"); });
    static MarksItsDestruction destroyed_at_exit;
    (void)destroyed_at_exit;
    std::promise<void> started;
    std::thread([&started] {
      started.set_value();
      for (;;) ::pause();
    }).detach();
    started.get_future().wait();
    std::fputs("from stdio\n", stdout);
    std::cout << "from iostream\n";
    end_process(7);
  }
  ::close(output[1]);
  ::close(marker[1]);
  const std::string out = read_to_end(output[0]);
  const std::string marks = read_to_end(marker[0]);
  ::close(output[0]);
  ::close(marker[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(out, "from stdio\nfrom iostream\n");
  EXPECT_EQ(marks, "");
}

}  // namespace
}  // namespace j4::core
