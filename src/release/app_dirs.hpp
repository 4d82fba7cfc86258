#pragma once
// Where the desktop keeps what it writes. Nothing here creates a directory.
//
// The per-user roaming folder is $XDG_DATA_HOME (else ~/.local/share), the local
// one $XDG_CACHE_HOME (else ~/.cache); a relative XDG value counts as unset.

#include <filesystem>
#include <optional>
#include <vector>

#include "core/util/env.hpp"
#include "core/util/error.hpp"

namespace j4::release {

using core::EnvLookup;
using core::process_env;

struct KnownFolders {
  std::filesystem::path roaming;
  std::filesystem::path local;
};

// Both per-user folders, or nothing when either cannot be resolved.
std::optional<KnownFolders> known_folders(const EnvLookup& env);

// roaming/Brisalta/V4 Eroviruza Zerod Preview/data, or the error
// "application data directory unavailable".
core::Result<std::filesystem::path> app_data_dir(const EnvLookup& env = process_env());
// The folders the program makes for the data directory, outermost first:
// roaming/Brisalta, roaming/Brisalta/V4 Eroviruza Zerod Preview and the data
// directory itself; the error of app_data_dir.
core::Result<std::vector<std::filesystem::path>> app_data_folders(
    const EnvLookup& env = process_env());
// The data directory + "logs"; the same error.
core::Result<std::filesystem::path> logs_dir(const EnvLookup& env = process_env());
// The data directory + "notifications.sqlite3"; the same error.
core::Result<std::filesystem::path> database_path(const EnvLookup& env = process_env());

}  // namespace j4::release
