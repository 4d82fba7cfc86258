#pragma once
// Directories and files that hold the user's private data, created so that no
// other account can read them: directories 0700, files 0600, as the XDG base
// directory rules ask. The process umask can only narrow these modes; it is
// never changed (it is process-wide, and other threads create files too).
//
// Every file of the program's folders is opened, checked or replaced through
// the functions here, so that each takes only what the program itself would
// have made there: never a symbolic link (whose target could be any file the
// process may write, another user's or root's own), never a FIFO or a device
// (opening one can wait forever for a partner, blocking the thread that opens
// it), never a file of another user or one with a second (hard) link.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/util/error.hpp"
#include "core/util/unique_fd.hpp"

namespace j4::core {

inline constexpr mode_t kPrivateDirectoryMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

// Creates `dir` and each missing ancestor with mode 0700; a directory that
// already exists keeps its mode, and one created meanwhile by someone else
// counts as there. Fails with the file-system error ("Not a directory",
// "Permission denied", ...) when a part of the path cannot be a directory.
Status create_private_directories(const std::filesystem::path& dir);

// Checks that `dir` (a link to it followed) is a directory of the effective
// user: files that this process makes in a folder another account owns can be
// replaced, moved or read by that account. Fails with the file-system error
// ("No such file or directory", ...), "is not a directory" or "belongs to
// another user".
Status check_own_directory(const std::filesystem::path& dir);

// How open_private_file opens a file.
enum class PrivateFileAccess {
  Read,               // read only; the file must exist
  AppendOrCreate,     // write only, appending; created when missing
  ReadWriteOrCreate,  // read and write; created when missing
};

// Opens the file at `path` (close-on-exec, never as a controlling terminal)
// without following a symbolic link at `path` and without waiting on what is
// there, and keeps it only when it is a regular file of the effective user
// with a single link; a file created here has mode 0600. The descriptor comes
// back in blocking mode. Fails with the file-system error ("No such file or
// directory", "Is a directory", ...), or with "is a symbolic link", "is not a
// regular file", "belongs to another user" or "has another link"; nothing is
// left open then.
Result<UniqueFd> open_private_file(const std::filesystem::path& path, PrivateFileAccess access);

// Up to `max_bytes` bytes from the start of the file at `path`, opened as
// open_private_file(path, PrivateFileAccess::Read) does, whose errors it
// passes on, or the read's error.
Result<std::string> read_private_file(const std::filesystem::path& path, std::size_t max_bytes);

// Creates `path` as an empty file of mode 0600 when nothing is there; an
// existing regular file keeps its contents and its mode. It never opens a
// descriptor of the file, so it is safe on a file this process holds locks on:
// closing any descriptor of a file drops every POSIX lock the process holds on
// it (SQLite's among them). Fails with the file-system error ("Is a
// directory", "No such file or directory", ...), or with the refusals of
// open_private_file for what else is at `path`: a link is never followed (a
// dangling one would have the file created at its target).
Status create_private_file(const std::filesystem::path& path);

// Checks, without opening it, that what is at `path`, if anything, is what
// open_private_file would take; nothing there passes. Its refusals, or the
// file-system error when `path` cannot be examined.
Status check_private_file_if_present(const std::filesystem::path& path);

// Makes `bytes` the whole content of the file at `path`: they are written to a
// new file of mode 0600 in the same folder, which then takes the name.
// Whatever had the name before is never opened (a FIFO would block, a link or
// a second hard link would have another file overwritten) and, when it has
// another name too, keeps its contents there. Fails with the file-system error
// of creating, writing or renaming (a folder with the name: "Is a directory");
// the new file is then removed and what had the name stays.
Status replace_private_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace j4::core
