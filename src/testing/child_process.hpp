#pragma once
// Programs that tests start: run without a shell, with exactly the environment
// given, standard input from /dev/null and both output streams to one file;
// ended (TERM, then KILL after 5 s) and reaped when the handle goes.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace j4::testing {

using ProcessEnvironment = std::map<std::string, std::string>;

// PATH and the sanitizers' options of this process, which every child needs.
ProcessEnvironment base_process_environment();

class ChildProcess {
 public:
  // Starts `argv` (argv[0] looked up in PATH); nothing when it cannot start.
  // `pass_fd`, when given, becomes the child's descriptor 3.
  static std::optional<ChildProcess> start(const std::vector<std::string>& argv,
                                           const ProcessEnvironment& env,
                                           const std::filesystem::path& output,
                                           std::optional<int> pass_fd = std::nullopt);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // The exit code once the child has ended within `limit` (-1 when a signal
  // ended it); nothing when it still runs.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
  bool running();
  // Ends the child now, waiting for it (KILL after 5 s).
  void end();
  pid_t pid() const { return pid_; }

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}

  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Runs a program to its end (at most `limit`) and returns its exit code and
// output; nothing when it did not start or end in time.
struct ProgramRun {
  int exit_code = -1;
  std::string output;
};
std::optional<ProgramRun> run_program(const std::vector<std::string>& argv,
                                      const ProcessEnvironment& env,
                                      const std::filesystem::path& scratch,
                                      std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace j4::testing
