#include "core/util/open_external.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/fake_programs.hpp"

namespace j4::core {
namespace {

using namespace std::chrono_literals;
using testing::FakePrograms;
using testing::shell_quote;

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Generous: only bounds how long a quick exit may take on a loaded machine.
const OpenExternalOptions kPatient{.wait = 30s};

TEST(OpenExternal, HandsTheTargetToXdgOpenAsOneArgumentWithoutAShell) {
  FakePrograms programs;
  const auto seen = programs.file("seen");
  programs.add("xdg-open", "printf '%s|%s' \"$#\" \"$1\" > " + shell_quote(seen.string()));
  const std::string target = "https://id.example/authorize?a=1&b=$(touch x) 'c'";
  ASSERT_TRUE(open_external(target, kPatient));
  EXPECT_EQ(read_text(seen), "1|" + target);
}

TEST(OpenExternal, FailingOrMissingProgramsFail) {
  {
    FakePrograms programs;
    programs.add("xdg-open", "exit 3");  // what xdg-open does without a handler
    auto opened = open_external("/home/user/logs", kPatient);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().code_text(), "external_open_failed");
  }
  {
    FakePrograms programs;
    programs.add("xdg-open", "kill -TERM $$");
    EXPECT_FALSE(open_external("/home/user/logs", kPatient));
  }
  {
    FakePrograms nothing(/*only=*/true);
    auto opened = open_external("/home/user/logs", kPatient);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().code_text(), "external_open_failed");
  }
}

TEST(OpenExternal, AChildStillRunningAfterTheWaitCountsAsOpened) {
  FakePrograms programs;
  const auto release = programs.file("release");
  // Ends once released, or once its folder is gone with the test.
  programs.add("xdg-open", "while [ -d " + shell_quote(programs.dir().string()) + " ] && [ ! -e " +
                               shell_quote(release.string()) + " ]; do sleep 0.05; done; exit 3");
  EXPECT_TRUE(open_external("https://id.example/", {.wait = 200ms}));
  std::ofstream(release).put('x');
}

TEST(OpenExternal, TargetsThatReadAsOptionsAreRefusedBeforeAnythingStarts) {
  FakePrograms programs;
  const auto ran = programs.file("ran");
  programs.add("xdg-open", "touch " + shell_quote(ran.string()));
  for (const char* target : {"", "--help", "-x"}) {
    SCOPED_TRACE(target);
    auto opened = open_external(target, kPatient);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().code_text(), "external_open_failed");
  }
  EXPECT_FALSE(std::filesystem::exists(ran));
}

TEST(OpenExternal, TheChildGetsDevNullAsInputAndNoOtherDescriptor) {
  // A listening socket without close-on-exec at a known number: what the
  // sign-in's listener would be if it leaked.
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(socket, 0);
  constexpr int kLeaked = 77;
  ASSERT_EQ(::dup2(socket, kLeaked), kLeaked);
  ::close(socket);

  FakePrograms programs;
  const auto report = programs.file("report");
  programs.add("xdg-open", "{ readlink /proc/$$/fd/0; if [ -e /proc/$$/fd/" +
                               std::to_string(kLeaked) +
                               " ]; then echo inherited; else echo closed; fi; } > " +
                               shell_quote(report.string()));
  const auto opened = open_external("https://id.example/", kPatient);
  ::close(kLeaked);
  ASSERT_TRUE(opened);
  EXPECT_EQ(read_text(report), "/dev/null\nclosed\n");
}

// Standard output pointed at a file for the life of the object.
class StdoutToFile {
 public:
  explicit StdoutToFile(const std::filesystem::path& path) {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(file, STDOUT_FILENO);
    ::close(file);
  }
  ~StdoutToFile() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

TEST(OpenExternal, TheChildStartsWithNoSignalBlockedOrIgnored) {
  // Started directly, not through a shell (which clears its mask itself):
  // "xdg-open /proc/self/status" is cat printing its own status.
  FakePrograms programs;
  const std::filesystem::path cat = "/bin/cat";
  ASSERT_TRUE(std::filesystem::exists(cat));
  std::filesystem::create_symlink(cat, programs.dir() / "xdg-open");
  const auto status = programs.file("status");

  sigset_t blocked;
  sigset_t previous_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &previous_mask), 0);
  struct sigaction ignore {};
  struct sigaction previous_action {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGUSR2, &ignore, &previous_action), 0);
  Status opened;
  {
    const StdoutToFile capture(status);
    opened = open_external("/proc/self/status", kPatient);
  }
  sigaction(SIGUSR2, &previous_action, nullptr);
  pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  ASSERT_TRUE(opened);

  // The standard signals 1 to 31 only; the C library's own real-time signals
  // (32 and 33) are its business, and its programs set them up again.
  auto standard_signals = [&](std::string_view field) {
    std::istringstream lines(read_text(status));
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with(field)) {
        return std::stoull(line.substr(field.size()), nullptr, 16) & 0x7FFF'FFFFull;
      }
    }
    ADD_FAILURE() << "no " << field << " line";
    return ~0ull;
  };
  EXPECT_EQ(standard_signals("SigBlk:"), 0u);
  EXPECT_EQ(standard_signals("SigIgn:"), 0u);
}

}  // namespace
}  // namespace j4::core
