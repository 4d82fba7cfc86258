#pragma once
// The desktop's local database: one SQLite file holding everything durable
// except secrets. Each thread that needs it opens its own LocalStore.

#include <filesystem>

#include "core/store/connection.hpp"
#include "core/util/error.hpp"

namespace j4::core::store {

// How long an operation waits for a lock held by another connection.
inline constexpr int kBusyTimeoutMs = 5000;

// An open, migrated connection to the local database; closed when dropped.
// Used by the thread that opened it and by no other.
class LocalStore {
 public:
  Connection& connection() { return connection_; }

 private:
  friend Result<LocalStore> open_local_store(const std::filesystem::path& path);
  explicit LocalStore(Connection connection) : connection_(std::move(connection)) {}
  Connection connection_;
};

// Creates the parent directory and its missing ancestors when missing (mode
// 0700; existing ones keep theirs), opens the file (read-write, created when
// missing with mode 0600, which its WAL files take too; waiting up to
// kBusyTimeoutMs on locks), turns on WAL and foreign keys, then applies the
// pending migrations, one per write-locked transaction. A file of a later
// schema is opened unchanged.
//
// Errors: "creating the data directory <dir>" over the file-system error;
// "opening the local database at <path>" over SQLite's error, over the
// file-system error when the missing file cannot be created, over "is a
// symbolic link", "is not a regular file", "belongs to another user" or "has
// another link" when such is at the path (a link is never followed; nothing
// there is opened by this code), over "<path>-wal" (or -shm, -journal) over
// the same when such is beside it, or over "the database file is read-only
// (SQLite code 8)" when the file can be read but not written; "applying schema migration
// <n>" over SQLite's (the file keeps the last committed version); SQLite's
// error alone for the pragmas, begin, version and commit steps.
Result<LocalStore> open_local_store(const std::filesystem::path& path);

// Copies every committed transaction from the write-ahead log into the
// database file and empties the log, so that the file alone holds them (a
// backup of it, or a tool that reads only it). Waits for other connections'
// writes at most `wait_ms` (none for zero). Fails with SQLite's error, and
// "busy" when a reader or writer of another connection kept it from
// finishing.
Status checkpoint_wal(LocalStore& store, int wait_ms = kBusyTimeoutMs);

}  // namespace j4::core::store
