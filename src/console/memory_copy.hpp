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

#include <filesystem>

#include "core/util/error.hpp"

namespace j4::console {

inline constexpr const char* kStartedAsVariable = "J4_CONSOLE_STARTED_AS";

// Copies the running executable into a sealed memory file and runs that with
// `argv`, the environment and kStartedAsVariable naming the original. Does
// nothing when already running from such a copy. Returns only when the copy
// cannot be made or run: the program then goes on from its file.
void rerun_from_memory_copy(char** argv);

// Where the program was started from: the original path handed to a memory
// copy (which then takes the variable out of its environment, so that
// nothing it starts inherits it), else the running executable's path.
// Call before other threads exist. Fails with the system's reason.
core::Result<std::filesystem::path> console_executable_path();

}  // namespace j4::console
