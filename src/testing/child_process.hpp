#pragma once
// Programs that tests start: run without a shell, with exactly the environment
// given, standard input from /dev/null (or a descriptor of the test's), the
// output streams appended to files; ended (TERM, then KILL after 5 s) and
// reaped when the handle goes.
//
//   auto daemon = ChildProcess::start({"dbus-daemon", ...}, base_process_environment(),
//                                     dir.file("daemon.log"));
//   auto tool = run_to_end({"xdotool", "search", ...}, env, scratch);  // tool.exit_code, .out

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace j4::testing {

using Environment = std::map<std::string, std::string>;

// PATH and the sanitizers' options of this process, which every child needs.
Environment base_process_environment();

// base_process_environment() and the test session's bus: what a child needs
// of the test's own environment to find its tools and the session's keyring;
// everything else is the test's choice.
Environment inherited_environment();

// Adds `library` to the LD_PRELOAD of `env` (after what it holds) and tells
// AddressSanitizer that its runtime need not come first: a library preloaded
// so must replace none of the functions that the runtime catches.
void preload_library(Environment& env, const std::string& library);

// The file's bytes; empty when it cannot be read.
std::string file_text(const std::filesystem::path& path);

// Where a child's streams go. An empty path stands for /dev/null.
struct ChildStreams {
  // Standard output, and standard error too unless `errors` names a file.
  std::filesystem::path output{};
  std::filesystem::path errors{};
  // Becomes the child's standard input (else /dev/null).
  std::optional<int> input{};
  // Becomes the child's descriptor 3.
  std::optional<int> pass_fd{};
};

class ChildProcess {
 public:
  // Starts `argv` (argv[0] looked up in this process's PATH) with exactly
  // `env`; nothing when it cannot start. Files are created 0600 and appended to.
  static std::optional<ChildProcess> start(const std::vector<std::string>& argv,
                                           const Environment& env, const ChildStreams& streams);
  // Both output streams to `output`.
  static std::optional<ChildProcess> start(const std::vector<std::string>& argv,
                                           const Environment& env,
                                           const std::filesystem::path& output,
                                           std::optional<int> pass_fd = std::nullopt);
  // Standard output and standard error each to a file of its own.
  static std::optional<ChildProcess> start(const std::vector<std::string>& argv,
                                           const Environment& env,
                                           const std::filesystem::path& output,
                                           const std::filesystem::path& errors);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // The exit code once the child has ended within `limit` (a bound on a hang,
  // not a measure); -1 when a signal ended it; nothing when it still runs (it
  // is then left running).
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(120));
  bool running();
  // Sends `sig` unless the child has ended.
  void signal(int sig);
  // Ends the child now, waiting for it (TERM, then KILL after 5 s).
  void end();
  pid_t pid() const { return pid_; }

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  int exit_code() const;

  pid_t pid_ = -1;
  std::optional<int> status_;
};

struct RunResult {
  // Nothing when the program did not start or did not end within the limit.
  std::optional<int> exit_code;
  std::string out;
  std::string err;
};

// The soft and hard core file size limits of process `pid`, as its
// /proc/<pid>/limits gives them ("0 0", "unlimited unlimited"); empty when
// they cannot be read.
std::string core_file_limits(pid_t pid);

// Runs a program to its end (at most `limit`, after which it is ended) and
// collects its streams, through files under `scratch` that are removed after.
RunResult run_to_end(const std::vector<std::string>& argv, const Environment& env,
                     const std::filesystem::path& scratch,
                     std::chrono::milliseconds limit = std::chrono::seconds(120));

}  // namespace j4::testing
