#pragma once
// Where the running program's executable file is.

#include <filesystem>

#include "core/util/error.hpp"

namespace j4::core {

// The full path of the running executable as the kernel reports it
// (/proc/self/exe: symbolic links resolved). Fails with the system's reason
// when it cannot be read.
Result<std::filesystem::path> current_executable_path();

}  // namespace j4::core
