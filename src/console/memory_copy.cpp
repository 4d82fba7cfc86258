#include "console/memory_copy.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/util/executable_path.hpp"
#include "core/util/unique_fd.hpp"

extern char** environ;

namespace j4::console {
namespace {

constexpr std::string_view kMemfdPrefix = "/memfd:";

// Copies everything from `from` to `to`; false on any failure.
bool copy_all(int from, int to) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += put;
    }
  }
}

}  // namespace

void rerun_from_memory_copy(char** argv) {
  if (argv == nullptr || argv[0] == nullptr) return;
  const auto path = core::current_executable_path();
  if (!path || path->native().starts_with(kMemfdPrefix)) return;

  core::UniqueFd source(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
  if (!source.valid()) return;
  core::UniqueFd copy(::memfd_create("J4 Console", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!copy.valid()) return;
  if (!copy_all(source.get(), copy.get())) return;
  // Nothing may change the copy while it runs.
  if (::fcntl(copy.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) !=
      0) {
    return;
  }

  const std::string marker = std::string(kStartedAsVariable) + "=" + path->string();
  std::vector<char*> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::string_view(*entry).starts_with(std::string(kStartedAsVariable) + "=")) continue;
    env.push_back(*entry);
  }
  env.push_back(const_cast<char*>(marker.c_str()));
  env.push_back(nullptr);
  ::fexecve(copy.get(), argv, env.data());
  // Still here: the copy did not run; the program goes on from its file.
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
