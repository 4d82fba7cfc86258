#pragma once
// The toolkit's UI memory (where its windows were and how large) kept in a
// file of the program's folders. Given the file's name, ImGui would open it
// itself with fopen: following a link (and writing the layout over its
// target), waiting forever on a FIFO, and creating it with the umask's mode.
// So ImGui is given no name (io.IniFilename is null) and only ever sees the
// text, which is read and written here like every other file of the program's
// folders (core/util/private_files.hpp).

#include <cstddef>
#include <filesystem>

#include "core/util/error.hpp"

namespace j4::ui {

// Larger than any layout ImGui writes for these programs' few windows.
inline constexpr std::size_t kUiMemoryMaxBytes = 256 * 1024;

// Loads the file into the current ImGui context; call after the context is
// created and before its first frame. A file that is missing, cannot be read,
// is not one the program's folders may hold (core::open_private_file) or is
// larger than kUiMemoryMaxBytes is ignored: the windows start where the
// program puts them.
void load_ui_memory(const std::filesystem::path& path);

// Writes the current context's UI memory to a new 0600 file that then takes
// the file's name (core::replace_private_file, whose error it returns), and
// clears ImGui's request for it (io.WantSaveIniSettings) either way.
core::Status save_ui_memory(const std::filesystem::path& path);

}  // namespace j4::ui
