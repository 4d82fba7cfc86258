#pragma once
// The folders that hold the desktop's data must be the user's own. A run under
// another user id with this user's folders (root through su or sudo, keeping
// HOME) would otherwise keep its database, log and lock in folders that
// another account controls, which can swap the files in them for links to the
// runner's own files, or read what the runner writes.

#include "core/util/env.hpp"
#include "core/util/error.hpp"

namespace j4::app {

// Fails when a folder that the program makes for its data
// (release::app_data_folders: the organisation folder, the application folder
// and the data directory) is there but is not a directory of the effective
// user: "checking the data folder <path>" over check_own_directory's error. A
// missing folder passes: the program creates it its own. The error of
// app_data_folders when they cannot be determined.
core::Status check_data_folders(const core::EnvLookup& env);

}  // namespace j4::app
