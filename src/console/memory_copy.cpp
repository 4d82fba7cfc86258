/*
 * Makes the console run from a sealed in-memory copy of its own executable, and later recovers the
 * path it was started from. rerun_from_memory_copy opens /proc/self/exe and streams it with
 * copy_all into a memory file from create_executable_memfd. It then seals that file and replaces
 * the process with it through the injected fexecve, naming the original path in
 * kStartedAsVariable. console_executable_path, in the copy, reads that variable back and removes
 * it. Each system call failure becomes an error that names the step, followed by errno's text.
 */
#include "console/memory_copy.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/util/executable_path.hpp"

extern char** environ;

namespace j4::console {
namespace {

constexpr std::string_view kMemfdPrefix = "/memfd:";

// Copies everything from `from` to `to`; false on any failure.
bool copy_all(int from, int to) {
  // Reads 64 KiB at a time; a write may take only part of that, so the inner loop writes the rest.
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      // A write of zero bytes also counts as failure, since `done` would not advance and the loop
      // would never end.
      if (put <= 0) return false;
      done += put;
    }
  }
}

// The failure of the system call just made, with errno's text.
std::unexpected<core::Error> system_failure(const char* what) {
  // Must be called straight after the failing call, before anything else can change errno; for
  // example, EACCES from memfd_create gives "creating the memory copy: Permission denied".
  return std::unexpected(core::Error::message(std::strerror(errno)).with_context(what));
}

}  // namespace

MemoryCopyCalls system_memory_copy_calls() {
  return {[](const char* name, unsigned int flags) { return ::memfd_create(name, flags); },
          [](int fd, char* const argv[], char* const envp[]) { return ::fexecve(fd, argv, envp); }};
}

core::Result<core::UniqueFd> create_executable_memfd(const char* name,
                                                     const MemoryCopyCalls& calls) {
  constexpr unsigned int kFlags = MFD_CLOEXEC | MFD_ALLOW_SEALING;
  int fd = calls.memfd_create(name, kFlags | MFD_EXEC);
  // A kernel before 6.3 refuses the flag it does not know; its memory files
  // can all be executed.
  if (fd < 0 && errno == EINVAL) fd = calls.memfd_create(name, kFlags);
  // errno here is the last attempt's: the retry's on an older kernel, otherwise the first call's.
  if (fd < 0) return system_failure("creating the memory copy");
  return core::UniqueFd(fd);
}

core::Status rerun_from_memory_copy(char** argv, const MemoryCopyCalls& calls) {
  if (argv == nullptr || argv[0] == nullptr) return core::fail("the program has no arguments");
  const auto path = core::current_executable_path();
  if (!path) return std::unexpected(path.error());
  // A copy's own path begins with /memfd:, so the copy stops here instead of copying itself again
  // without end.
  if (path->native().starts_with(kMemfdPrefix)) return {};

  core::UniqueFd source(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
  if (!source.valid()) return system_failure("opening the program file");
  auto copy = create_executable_memfd("J4 Console", calls);
  if (!copy) return std::unexpected(copy.error());
  if (!copy_all(source.get(), copy->get())) return system_failure("copying the program");
  // Nothing may change the copy while it runs.
  if (::fcntl(copy->get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) !=
      0) {
    return system_failure("sealing the memory copy");
  }

  const std::string marker = std::string(kStartedAsVariable) + "=" + path->string();
  std::vector<char*> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    // Drops any inherited marker, so that the copy sees exactly one, and it names this run's path.
    if (std::string_view(*entry).starts_with(std::string(kStartedAsVariable) + "=")) continue;
    env.push_back(*entry);
  }
  env.push_back(const_cast<char*>(marker.c_str()));
  env.push_back(nullptr);
  // Returns only on failure, leaving errno set for the report below.
  calls.fexecve(copy->get(), argv, env.data());
  return system_failure("running the memory copy");
}

core::Result<std::filesystem::path> console_executable_path() {
  auto path = core::current_executable_path();
  if (!path) return path;
  if (!path->native().starts_with(kMemfdPrefix)) return path;
  const char* original = std::getenv(kStartedAsVariable);
  if (original == nullptr || *original == '\0') {
    return core::fail("the console's in-memory copy was not told where it was started from");
  }
  std::filesystem::path started_as(original);
  ::unsetenv(kStartedAsVariable);
  return started_as;
}

}  // namespace j4::console
