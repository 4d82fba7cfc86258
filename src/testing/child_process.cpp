#include "testing/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace j4::testing {

Environment inherited_environment() {
  Environment env;
  for (const char* name :
       {"PATH", "DBUS_SESSION_BUS_ADDRESS", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  return env;
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), {});
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Environment& env,
                           const std::filesystem::path& stdout_path,
                           const std::filesystem::path& stderr_path, std::optional<int> pass_fd) {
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

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int ignored = 0;
    ::waitpid(pid_, &ignored, 0);
  }
}

std::optional<int> ChildProcess::wait(std::chrono::seconds limit) {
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

bool ChildProcess::running() {
  if (status_) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = status;
    return false;
  }
  return true;
}

void ChildProcess::signal(int sig) {
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

int ChildProcess::exit_code() const { return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1; }

RunResult run_to_end(const std::vector<std::string>& argv, const Environment& env,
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

XvfbServer::XvfbServer(const std::filesystem::path& scratch) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  // Xvfb writes the display number to fd 3, which the child gets as a dup.
  server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24",
                                           "-nolisten", "tcp"},
                  inherited_environment(), scratch / "xvfb.out", scratch / "xvfb.err", fds[1]);
  ::close(fds[1]);
  std::string number;
  pollfd reader{fds[0], POLLIN, 0};
  while (::poll(&reader, 1, 60000) > 0) {
    char c = 0;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  ::close(fds[0]);
  if (!number.empty()) display_ = ":" + number;
}

XvfbServer::~XvfbServer() {
  if (server_) {
    server_->signal(SIGTERM);
    server_->wait(std::chrono::seconds(30));
  }
}

std::string wait_for_window(const std::string& display, const std::vector<std::string>& query,
                            const std::filesystem::path& scratch,
                            const std::function<bool()>& keep_waiting, std::chrono::seconds limit) {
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

double wait_until_drawn(const Environment& env, const std::filesystem::path& shot,
                        const std::filesystem::path& scratch, std::chrono::seconds limit) {
  constexpr double kDrawn = 0.01;
  double spread = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (spread < kDrawn && std::chrono::steady_clock::now() < deadline) {
    const auto taken = run_to_end({"import", "-window", "root", shot.string()}, env, scratch);
    if (taken.exit_code != 0) return -1;
    const auto stats = run_to_end(
        {"convert", shot.string(), "-format", "%[fx:standard_deviation]", "info:"}, env, scratch);
    spread = std::strtod(stats.out.c_str(), nullptr);
    if (spread < kDrawn) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return spread;
}

}  // namespace j4::testing
