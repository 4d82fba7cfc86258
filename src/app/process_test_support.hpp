#pragma once
// Running programs from tests: the built desktop program, Xvfb, xdotool and
// ImageMagick, each with an environment of the test's choosing.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/log/log_test_files.hpp"
#include "testing/private_xvfb.hpp"

namespace j4::app::testing {

using Environment = std::map<std::string, std::string>;

// The variables a child needs from the test's own environment to find its
// tools and the test session's bus; everything else is the test's choice.
inline Environment inherited_environment() {
  Environment env;
  for (const char* name :
       {"PATH", "DBUS_SESSION_BUS_ADDRESS", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  // The program asks the downloads site for the published version as it
  // starts; through a proxy on loopback where nothing listens, that request
  // fails at once and no test reaches beyond this machine.
  env["https_proxy"] = "http://127.0.0.1:9";
  return env;
}

// The file's bytes; empty when it cannot be read.
inline std::string file_text(const std::filesystem::path& path) {
  return read_file(path).value_or(std::string());
}

// The processes of this user whose environment holds exactly `entry`
// ("NAME=value"): a marker given to a child is inherited by everything it
// starts, daemons that detach from it included.
inline std::vector<pid_t> processes_with_environment_entry(const std::string& entry) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& dir : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = dir.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // Processes of other users, and those that ended meanwhile, cannot be read.
    std::ifstream environ(dir.path() / "environ", std::ios::binary);
    for (std::string variable; std::getline(environ, variable, '\0');) {
      if (variable == entry) {
        found.push_back(static_cast<pid_t>(std::stol(name)));
        break;
      }
    }
  }
  return found;
}

// A child process whose standard output and error go to files; killed (and
// reaped) when the handle goes, if it still runs.
class ChildProcess {
 public:
  // Starts `argv` (argv[0] looked up in PATH) with exactly `env`. `stdout_path`
  // and `stderr_path` receive the streams; standard input is /dev/null.
  ChildProcess(const std::vector<std::string>& argv, const Environment& env,
               const std::filesystem::path& stdout_path, const std::filesystem::path& stderr_path,
               std::optional<int> pass_fd = {}) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_text;
    for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    if (pass_fd) posix_spawn_file_actions_adddup2(&actions, *pass_fd, 3);
    const int rc = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) pid_ = -1;
  }
  ~ChildProcess() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      int ignored = 0;
      ::waitpid(pid_, &ignored, 0);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The exit code once the child has exited within `limit` (a generous safety
  // net, not a measure); -1 for a child ended by a signal; nothing when it
  // still runs (it is then left running).
  std::optional<int> wait(std::chrono::seconds limit = std::chrono::seconds(120)) {
    if (status_) return exit_code();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        status_ = status;
        return exit_code();
      }
      if (done < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  bool running() {
    if (status_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
      return false;
    }
    return true;
  }

  void signal(int sig) {
    if (pid_ > 0 && !status_) ::kill(pid_, sig);
  }

 private:
  int exit_code() const { return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1; }

  pid_t pid_ = -1;
  std::optional<int> status_;
};

struct RunResult {
  std::optional<int> exit_code;
  std::string out;
  std::string err;
};

// Runs a program to its end and collects its streams.
inline RunResult run_to_end(const std::vector<std::string>& argv, const Environment& env,
                            const std::filesystem::path& scratch) {
  const auto out = scratch / "stdout.txt";
  const auto err = scratch / "stderr.txt";
  ChildProcess child(argv, env, out, err);
  RunResult result;
  if (!child.started()) return result;
  result.exit_code = child.wait();
  result.out = file_text(out);
  result.err = file_text(err);
  return result;
}

// A private X server on a display number of its own choosing.
class XvfbServer {
 public:
  explicit XvfbServer(const std::filesystem::path& scratch) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    // Xvfb writes the display number to fd 3, which the child gets as a dup.
    server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0",
                                             "1280x800x24", "-nolisten", "tcp"},
                    inherited_environment(), scratch / "xvfb.out", scratch / "xvfb.err", fds[1]);
    ::close(fds[1]);
    display_ = j4::testing::read_xvfb_display(fds[0]);
  }
  ~XvfbServer() {
    if (server_) {
      server_->signal(SIGTERM);
      server_->wait(std::chrono::seconds(30));
    }
  }

  // ":<n>", or empty when the server did not come up.
  const std::string& display() const { return display_; }

 private:
  std::optional<ChildProcess> server_;
  std::string display_;
};

// Polls `xdotool search` until it finds a window, for at most `limit`; the
// first window id, or empty.
inline std::string wait_for_window(const std::string& display,
                                   const std::vector<std::string>& query,
                                   const std::filesystem::path& scratch,
                                   const std::function<bool()>& keep_waiting,
                                   std::chrono::seconds limit = std::chrono::seconds(120)) {
  Environment env = inherited_environment();
  env["DISPLAY"] = display;
  std::vector<std::string> argv{"xdotool", "search"};
  argv.insert(argv.end(), query.begin(), query.end());
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline && keep_waiting()) {
    auto found = run_to_end(argv, env, scratch);
    if (found.exit_code == 0 && !found.out.empty())
      return found.out.substr(0, found.out.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return {};
}

}  // namespace j4::app::testing
