/*
 * Starts and supervises test child processes with posix_spawnp. start() turns argv and the
 * environment map into null-terminated arrays, wires descriptors 0 to 3 through spawn file actions
 * and wraps the pid. ChildProcess polls with non-blocking waitpid and caches the raw status once
 * reaped; its destructor and move-assignment end a child that still runs. run_to_end() builds on
 * these with uniquely named scratch files.
 */
#include "testing/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <utility>

namespace j4::testing {
namespace {

// An empty path sends the stream to /dev/null. Otherwise the file is created 0600 if needed and
// appended to, so earlier content stays.
void open_stream(posix_spawn_file_actions_t& actions, int fd, const std::filesystem::path& path) {
  if (path.empty()) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, fd, path.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
  }
}

}  // namespace

Environment base_process_environment() {
  Environment env;
  for (const char* name :
       {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    // Only variables set in this process are copied; unset ones are left out rather than set
    // empty.
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  return env;
}

Environment inherited_environment() {
  Environment env = base_process_environment();
  if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    env["DBUS_SESSION_BUS_ADDRESS"] = bus;
  }
  return env;
}

void preload_library(Environment& env, const std::string& library) {
  const auto append = [&env](const char* variable, const std::string& option) {
    std::string& options = env[variable];
    // Joins onto an existing value with a colon: an ASAN_OPTIONS of a=1 becomes
    // a=1:verify_asan_link_order=0. An absent variable is created by operator[].
    if (!options.empty()) options += ':';
    options += option;
  };
  append("LD_PRELOAD", library);
  append("ASAN_OPTIONS", "verify_asan_link_order=0");
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  try {
    return std::string(std::istreambuf_iterator<char>(in), {});
  } catch (const std::ios_base::failure&) {
    // A read can fail after the open: a /proc file of a task that has just
    // ended answers "No such process".
    return {};
  }
}

std::string core_file_limits(pid_t pid) {
  // Finds the "Max core file size" line and takes the two fields after the name, the soft and hard
  // limits; the units column is ignored.
  std::istringstream limits(file_text("/proc/" + std::to_string(pid) + "/limits"));
  constexpr std::string_view kName = "Max core file size";
  for (std::string line; std::getline(limits, line);) {
    if (!line.starts_with(kName)) continue;
    std::istringstream values(line.substr(kName.size()));
    std::string soft, hard;
    values >> soft >> hard;
    return soft + " " + hard;
  }
  return {};
}

std::optional<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                const Environment& env,
                                                const ChildStreams& streams) {
  // argv[0] is required, because it names the program to look up.
  if (argv.empty()) return std::nullopt;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_text;
  // env_text owns the NAME=value strings until the spawn returns; envp only points into them.
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The given descriptor is duplicated onto 0 in the child, and the parent's copy stays open.
  if (streams.input) {
    posix_spawn_file_actions_adddup2(&actions, *streams.input, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  open_stream(actions, 1, streams.output);
  // Without an errors file, stderr is duplicated from stdout after stdout was set up, so both
  // share one file or /dev/null. This depends on the order of the file actions.
  if (streams.errors.empty()) {
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    open_stream(actions, 2, streams.errors);
  }
  if (streams.pass_fd) posix_spawn_file_actions_adddup2(&actions, *streams.pass_fd, 3);
  pid_t pid = -1;
  // posix_spawnp looks argv[0] up in the PATH of this process, not of `env`.
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // A nonzero result is an error number; no handle is made, so no pid is ever waited on.
  if (rc != 0) return std::nullopt;
  return ChildProcess(pid);
}

std::optional<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                const Environment& env,
                                                const std::filesystem::path& output,
                                                std::optional<int> pass_fd) {
  return start(argv, env, ChildStreams{.output = output, .pass_fd = pass_fd});
}

std::optional<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                const Environment& env,
                                                const std::filesystem::path& output,
                                                const std::filesystem::path& errors) {
  return start(argv, env, ChildStreams{.output = output, .errors = errors});
}

// The moved-from handle gets pid -1, so its destructor does nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(std::exchange(other.status_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child this handle held is ended before it takes over the other's.
    end();
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
  }
  return *this;
}

ChildProcess::~ChildProcess() { end(); }

bool ChildProcess::running() {
  // Once reaped, the status is cached, so waitpid is not called again on a pid the system may have
  // reused.
  if (pid_ < 0 || status_) return false;
  int status = 0;
  const pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    status_ = status;
    return false;
  }
  // A waitpid failure (-1) reads as not running, with no status recorded.
  return done == 0;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (running()) {
    // Polls every 10 ms; a zero limit still checks the child once.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // No status means waitpid failed, so there is no exit code to give.
  if (!status_) return std::nullopt;
  return exit_code();
}

void ChildProcess::signal(int sig) {
  if (running()) ::kill(pid_, sig);
}

void ChildProcess::end() {
  // Does nothing for a child that has exited, been reaped or been moved from.
  if (!running()) return;
  ::kill(pid_, SIGTERM);
  // A child that ignores SIGTERM for 5 s is killed and reaped with a blocking wait.
  if (!wait(std::chrono::seconds(5))) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = status;
  }
}

// Requires status_ to hold a value. A child that did not exit normally, that is one ended by a
// signal, gives -1.
int ChildProcess::exit_code() const { return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1; }

RunResult run_to_end(const std::vector<std::string>& argv, const Environment& env,
                     const std::filesystem::path& scratch, std::chrono::milliseconds limit) {
  static std::atomic<unsigned> runs{0};
  // The pid plus a process-wide counter keep file names distinct across threads and across test
  // processes sharing one scratch directory.
  const std::string stem = "run-" + std::to_string(::getpid()) + "-" + std::to_string(++runs);
  const auto out = scratch / (stem + ".out");
  const auto err = scratch / (stem + ".err");
  RunResult result;
  if (auto child = ChildProcess::start(argv, env, out, err)) {
    result.exit_code = child->wait(limit);
    // After a timeout this terminates the child; if the child already exited, it does nothing.
    child->end();
  }
  // The files are read even when the start failed, then removed, and removal errors for files
  // never created are ignored.
  result.out = file_text(out);
  result.err = file_text(err);
  std::error_code ignored;
  std::filesystem::remove(out, ignored);
  std::filesystem::remove(err, ignored);
  return result;
}

}  // namespace j4::testing
