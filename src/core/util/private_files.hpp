#pragma once
// Directories and files that hold the user's private data, created so that no
// other account can read them: directories 0700, files 0600, as the XDG base
// directory rules ask. The process umask can only narrow these modes; it is
// never changed (it is process-wide, and other threads create files too).

#include <sys/types.h>

#include <filesystem>

#include "core/util/error.hpp"

namespace j4::core {

inline constexpr mode_t kPrivateDirectoryMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

// Creates `dir` and each missing ancestor with mode 0700; a directory that
// already exists keeps its mode, and one created meanwhile by someone else
// counts as there. Fails with the file-system error ("Not a directory",
// "Permission denied", ...) when a part of the path cannot be a directory.
Status create_private_directories(const std::filesystem::path& dir);

// Creates `path` as an empty file of mode 0600 when nothing is there; an
// existing regular file keeps its contents and its mode. It never opens a
// descriptor of the file, so it is safe on a file this process holds locks on:
// closing any descriptor of a file drops every POSIX lock the process holds on
// it (SQLite's among them). Fails with the file-system error ("Is a
// directory", "No such file or directory", ...), or with "is a symbolic link"
// or "is not a regular file" for what else is at `path`: a link is never
// followed (a dangling one would have the file created at its target).
Status create_private_file(const std::filesystem::path& path);

}  // namespace j4::core
