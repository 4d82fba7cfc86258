#include "testing/private_xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "testing/setup_failure.hpp"

namespace j4::testing {
namespace {

// The display Xvfb started with -displayfd names on `fd` (":<n>"), read until
// its line ends, the pipe closes or 60 s pass; empty when it named none.
// Closes `fd`.
std::string read_display(int fd) {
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

}  // namespace

PrivateXvfb::PrivateXvfb(const std::optional<std::filesystem::path>& authority, bool tcp,
                         const std::string& screen) {
  std::vector<std::string> argv{
      "Xvfb", "-displayfd", "3", "-screen", "0", screen, tcp ? "-listen" : "-nolisten",
      "tcp",  "-noreset"};
  if (authority) argv.insert(argv.end(), {"-auth", authority->string()});
  // Servers that other tests start and stop at the same time can make a new
  // one give up: between an ending server's removing its socket and its lock
  // file, a new one takes the free socket, finds the lock still held and
  // exits. A server that ended without naming a display is started again.
  constexpr int kAttempts = 5;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) setup_failed("creating a pipe for Xvfb");
    // Xvfb writes the display number to fd 3, a dup of the pipe's end.
    server_ = ChildProcess::start(argv, base_process_environment(), dir_.file("xvfb.log"), fds[1]);
    ::close(fds[1]);
    if (!server_) {
      ::close(fds[0]);
      setup_failed("starting Xvfb");
    }
    display_ = read_display(fds[0]);
    if (!display_.empty()) return;
    const bool ended = server_->wait(std::chrono::seconds(5)).has_value();
    if (!ended || attempt == kAttempts) break;
  }
  setup_failed("Xvfb did not name its display:\n" + log());
}

PrivateXvfb::~PrivateXvfb() {
  if (!server_) return;
  if (paused_) resume();  // a stopped server would only go by KILL
  server_->end();
}

void PrivateXvfb::pause() {
  server_->signal(SIGSTOP);
  paused_ = true;
  // The signal is only queued: wait until the kernel reports it stopped ("T"
  // after the command name in /proc/<pid>/stat), so nothing is answered from now.
  const auto stat = "/proc/" + std::to_string(server_->pid()) + "/stat";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string text = file_text(stat);
    const auto name_end = text.rfind(')');
    if (name_end != std::string::npos && text.compare(name_end, 3, ") T") == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  setup_failed("Xvfb did not stop on SIGSTOP:\n" + log());
}

void PrivateXvfb::resume() {
  server_->signal(SIGCONT);
  paused_ = false;
}

std::string PrivateXvfb::log() const { return file_text(dir_.file("xvfb.log")); }

Environment PrivateXvfb::on_display(Environment env) const {
  env["DISPLAY"] = display_;
  return env;
}

RunResult PrivateXvfb::run_client(const std::vector<std::string>& argv) const {
  return run_to_end(argv, on_display(inherited_environment()), dir_.path());
}

std::string PrivateXvfb::wait_for_window(const std::vector<std::string>& query,
                                         const std::function<bool()>& keep_waiting,
                                         std::chrono::seconds limit) const {
  std::vector<std::string> argv{"xdotool", "search"};
  argv.insert(argv.end(), query.begin(), query.end());
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline && keep_waiting()) {
    const auto found = run_client(argv);
    if (found.exit_code == 0 && !found.out.empty()) {
      return found.out.substr(0, found.out.find('\n'));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return {};
}

double PrivateXvfb::wait_until_drawn(const std::filesystem::path& shot,
                                     std::chrono::seconds limit) const {
  constexpr double kDrawn = 0.01;
  double spread = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (spread < kDrawn && std::chrono::steady_clock::now() < deadline) {
    if (run_client({"import", "-window", "root", shot.string()}).exit_code != 0) return -1;
    const auto stats =
        run_client({"convert", shot.string(), "-format", "%[fx:standard_deviation]", "info:"});
    spread = std::strtod(stats.out.c_str(), nullptr);
    if (spread < kDrawn) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return spread;
}

std::filesystem::path screenshot_path(const std::string& name) {
  const char* dir = std::getenv("J4_TEST_BINARY_DIR");
  return (dir != nullptr ? std::filesystem::path(dir) : std::filesystem::temp_directory_path()) /
         name;
}

}  // namespace j4::testing
