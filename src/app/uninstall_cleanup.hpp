#pragma once
// What "--uninstall-cleanup" removes: the credential-store entries that the
// local database names, then the application data directory.

#include "core/secret/default_secret_store.hpp"
#include "core/util/env.hpp"
#include "core/util/error.hpp"

namespace j4::app {

// A data folder (or one above it that the program makes) that is not this
// user's is refused first (check_data_folders's error), before anything is
// touched. Without a data directory (never created) does nothing and touches
// nothing.
// A data directory that is a symbolic link is refused before anything is
// touched: its target, wherever it points, is the user's to remove. Otherwise
// takes the single-instance lock (kAlreadyOpenCode while the program runs)
// and holds it to the end. When the database file exists: opens it (migrating
// it), deletes the mesh peer's "mesh-token:" entry and, only once that worked,
// its "mesh-key:" entry (when the stored peer id is not empty), the ORVO
// ingest token (when the stored device id is not empty) and "relay-token",
// then closes it. Then removes the data directory with everything in it. A
// missing entry counts as deleted. Without a database no entry is touched.
//
// Stops at the first failure (the data directory, the lock, opening or
// reading the database, deleting an entry, removing the directory) and
// returns it; nothing after that step is done.
core::Status run_uninstall_cleanup(
    const core::EnvLookup& env = core::process_env(),
    core::secret::SecretStoreCell& credentials = core::secret::default_secret_store());

}  // namespace j4::app
