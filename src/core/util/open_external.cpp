#include "core/util/open_external.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <thread>

#include "core/util/clock.hpp"
#include "core/util/thread.hpp"
#include "core/util/unique_fd.hpp"

extern char** environ;

namespace j4::core {
namespace {

constexpr const char* kOpenFailed = "external_open_failed";

// Owns the spawn attributes and file actions for one start.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  bool actions_ready = false;
  bool attributes_ready = false;

  ~SpawnSetup() {
    if (actions_ready) posix_spawn_file_actions_destroy(&actions);
    if (attributes_ready) posix_spawnattr_destroy(&attributes);
  }

  bool prepare() {
    actions_ready = posix_spawn_file_actions_init(&actions) == 0;
    attributes_ready = posix_spawnattr_init(&attributes) == 0;
    if (!actions_ready || !attributes_ready) return false;
    if (posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0) {
      return false;
    }
    if (posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) != 0) return false;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    return posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
           posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
           posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) ==
               0;
  }
};

// The child's wait status once it has ended; nothing while it still runs.
std::optional<int> reap_if_ended(pid_t pid) {
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    if (ended == 0) return std::nullopt;
    if (errno == EINTR) continue;
    // ECHILD: someone else reaped it (SIGCHLD ignored); it did run.
    return 0;
  }
}

// Waits up to `wait` for the child to end: on its pidfd where the kernel has
// them, else by looking every 10 ms.
std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds wait) {
  const auto deadline = steady_deadline_after(wait);
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  for (;;) {
    if (auto status = reap_if_ended(pid)) return status;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    if (pidfd.valid()) {
      pollfd ready{pidfd.get(), POLLIN, 0};
      ::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
  }
}

void reap_in_background(pid_t pid) {
  auto waiter = start_thread("", [pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  });
  // Without a waiter the child stays a zombie until this process ends.
  (void)waiter;
}

}  // namespace

Status open_external(std::string_view target, const OpenExternalOptions& options) {
  if (target.empty() || target.front() == '-') return fail_code(kOpenFailed);
  SpawnSetup setup;
  if (!setup.prepare()) return fail_code(kOpenFailed);

  std::string program = options.program;
  std::string argument(target);
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes, argv, environ) !=
      0) {
    return fail_code(kOpenFailed);
  }

  const std::optional<int> status = wait_for_exit(pid, options.wait);
  if (!status) {
    reap_in_background(pid);
    return {};
  }
  if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return {};
  return fail_code(kOpenFailed);
}

}  // namespace j4::core
