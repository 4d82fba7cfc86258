#pragma once
// Running programs from tests: a child process with an environment of the
// test's choosing and its output in files, a private X server, and a wait
// for a window by xdotool.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace j4::testing {

using Environment = std::map<std::string, std::string>;

// The variables a child needs from the test's own environment to find its
// tools and the test session's bus; everything else is the test's choice.
Environment inherited_environment();

// The file's bytes; empty when it cannot be read.
std::string file_text(const std::filesystem::path& path);

// A child process whose standard output and error go to files; killed (and
// reaped) when the handle goes, if it still runs.
class ChildProcess {
 public:
  // Starts `argv` (argv[0] looked up in PATH) with exactly `env`. `stdout_path`
  // and `stderr_path` receive the streams; standard input is /dev/null.
  // `pass_fd`, when given, becomes the child's descriptor 3.
  ChildProcess(const std::vector<std::string>& argv, const Environment& env,
               const std::filesystem::path& stdout_path, const std::filesystem::path& stderr_path,
               std::optional<int> pass_fd = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The exit code once the child has exited within `limit` (a generous safety
  // net, not a measure); -1 for a child ended by a signal; nothing when it
  // still runs (it is then left running).
  std::optional<int> wait(std::chrono::seconds limit = std::chrono::seconds(120));
  bool running();
  void signal(int sig);

 private:
  int exit_code() const;

  pid_t pid_ = -1;
  std::optional<int> status_;
};

struct RunResult {
  std::optional<int> exit_code;
  std::string out;
  std::string err;
};

// Runs a program to its end and collects its streams (in files under
// `scratch`).
RunResult run_to_end(const std::vector<std::string>& argv, const Environment& env,
                     const std::filesystem::path& scratch);

// A private X server on a display number of its own choosing.
class XvfbServer {
 public:
  explicit XvfbServer(const std::filesystem::path& scratch);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // ":<n>", or empty when the server did not come up.
  const std::string& display() const { return display_; }

 private:
  std::optional<ChildProcess> server_;
  std::string display_;
};

// Polls `xdotool search` until it finds a window, for at most `limit`, while
// `keep_waiting` holds; the first window id, or empty.
std::string wait_for_window(const std::string& display, const std::vector<std::string>& query,
                            const std::filesystem::path& scratch,
                            const std::function<bool()>& keep_waiting,
                            std::chrono::seconds limit = std::chrono::seconds(120));

// Takes screenshots of the whole screen of `env`'s DISPLAY into `shot` with
// ImageMagick until one shows more than a plain root window (a window is
// mapped before its first frame is drawn), for at most `limit`. The spread
// of the last one's pixel values (standard deviation, 0 to 1); -1 when a
// screenshot could not be taken.
double wait_until_drawn(const Environment& env, const std::filesystem::path& shot,
                        const std::filesystem::path& scratch,
                        std::chrono::seconds limit = std::chrono::seconds(60));

}  // namespace j4::testing
