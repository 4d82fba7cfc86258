#pragma once
// The console runs from the removable drive it must survive losing. Code
// pages that have never run are read from the executable file when first
// touched, so once the drive is pulled, reaching one (the lock-out path
// among them) would end the process with SIGBUS. So at start the console
// runs itself again from a sealed copy of its executable in memory, and
// nothing of it is read from the drive afterwards. (Locking its pages in
// memory instead, with mlockall, fails for an ordinary user: the default
// limit of locked memory is far smaller than the program.)
//
// The copy is told where the original lies, since its own path is then the
// anonymous memory file's:
//
//   J4_CONSOLE_STARTED_AS=<path of the executable on the drive>

#include <sys/mman.h>

#include <filesystem>
#include <functional>

#include "core/util/error.hpp"
#include "core/util/unique_fd.hpp"

// Linux 6.3 added the flag; older kernel headers (Debian 12's) lack it.
#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

namespace j4::console {

inline constexpr const char* kStartedAsVariable = "J4_CONSOLE_STARTED_AS";

// The system calls of running from a memory copy, replaceable so that a test
// can play an older or a stricter kernel.
struct MemoryCopyCalls {
  std::function<int(const char* name, unsigned int flags)> memfd_create;
  std::function<int(int fd, char* const argv[], char* const envp[])> fexecve;
};
MemoryCopyCalls system_memory_copy_calls();

// A memory file to hold an executable copy, close-on-exec and open to seals.
// It asks for MFD_EXEC, since with vm.memfd_noexec set a kernel since 6.3 makes
// a memory file without it one that cannot be executed, and asks again without
// it where the kernel does not know the flag (EINVAL). Fails with the call's
// reason (EACCES when the system allows no executable memory file at all).
core::Result<core::UniqueFd> create_executable_memfd(const char* name,
                                                     const MemoryCopyCalls& calls);

// Copies the running executable into a sealed memory file and runs that with
// `argv`, the environment and kStartedAsVariable naming the original. Returns
// success at once when already running from such a copy, and otherwise returns
// only when the copy cannot be made or run, with the reason: the program then
// goes on from its file.
core::Status rerun_from_memory_copy(char** argv,
                                    const MemoryCopyCalls& calls = system_memory_copy_calls());

// Where the program was started from: the original path handed to a memory
// copy (which then takes the variable out of its environment, so that
// nothing it starts inherits it), else the running executable's path.
// Call before other threads exist. Fails with the system's reason.
core::Result<std::filesystem::path> console_executable_path();

}  // namespace j4::console
