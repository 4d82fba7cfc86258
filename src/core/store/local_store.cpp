#include "core/store/local_store.hpp"

#include <fmt/format.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "core/store/schema.hpp"
#include "core/store/transaction.hpp"
#include "core/util/clock.hpp"
#include "core/util/private_files.hpp"

namespace j4::core::store {
namespace {

Status create_parent_directory(const std::filesystem::path& path) {
  const auto parent = path.parent_path();
  if (parent.empty()) return {};
  return with_context(create_private_directories(parent),
                      "creating the data directory " + parent.string());
}

// SQLite would create the file with its own default mode (0644 less the
// umask); created here first, it is the user's alone, and SQLite gives the
// -wal and -shm files the mode of the database file. The files SQLite opens
// beside it are checked as the file is, without opening them either: a FIFO
// there would hold SQLite's open, a link would have it write elsewhere.
Result<Connection> open_database_file(const std::filesystem::path& path) {
  auto created = create_private_file(path);
  if (!created) return std::unexpected(std::move(created.error()));
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const std::filesystem::path beside = path.string() + suffix;
    if (auto checked = check_private_file_if_present(beside); !checked) {
      return std::unexpected(std::move(checked.error()).with_context(beside.string()));
    }
  }
  // SQLite's NOFOLLOW refuses a link anywhere on the path it is given: the
  // folder is given resolved, so that a link of the user's above it (a data
  // home kept elsewhere) still works and only one at the file is refused.
  std::error_code error;
  const auto folder =
      std::filesystem::canonical(path.has_parent_path() ? path.parent_path() : ".", error);
  if (error) return fail(error.message());
  return Connection::open(folder / path.filename(), kBusyTimeoutMs);
}

// Switching a new file to WAL turns the pragma's read lock into a write lock;
// when another connection holds a lock at that moment SQLite answers busy at
// once instead of calling the busy handler (its guard against deadlock). So the
// busy time-out is applied here by retrying for as long.
Status enable_wal(Connection& connection) {
  const std::int64_t deadline = monotonic_ms() + kBusyTimeoutMs;
  for (;;) {
    auto set = connection.exec("PRAGMA journal_mode = WAL");
    if (set || !connection.last_error_is_busy() || monotonic_ms() >= deadline) return set;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Applies the next pending migration in its own write-locked transaction.
// Gives true when one was applied, false when the schema is current.
Result<bool> apply_next_migration(Connection& connection) {
  // The write lock comes before the version is read, so a second opener of a
  // new file waits here and then finds the migration already applied.
  auto transaction = Transaction::begin(connection, TransactionMode::Immediate);
  if (!transaction) return std::unexpected(std::move(transaction.error()));
  auto version = read_schema_version(connection);
  if (!version) return std::unexpected(std::move(version.error()));
  // A negative version, taken as unsigned, is past the last migration too.
  if (static_cast<std::uint64_t>(*version) >= static_cast<std::uint64_t>(kSchemaVersion)) {
    (void)transaction->rollback();
    return false;
  }
  auto migrated = connection.exec(*migration_sql(*version));
  if (!migrated) {
    return std::unexpected(
        std::move(migrated.error())
            .with_context(fmt::format("applying schema migration {}", *version)));
  }
  auto written = write_schema_version(connection, *version + 1);
  if (!written) return std::unexpected(std::move(written.error()));
  auto committed = transaction->commit();
  if (!committed) return std::unexpected(std::move(committed.error()));
  return true;
}

}  // namespace

Result<LocalStore> open_local_store(const std::filesystem::path& path) {
  auto created = create_parent_directory(path);
  if (!created) return std::unexpected(std::move(created.error()));

  auto connection =
      with_context(open_database_file(path), "opening the local database at " + path.string());
  if (!connection) return std::unexpected(std::move(connection.error()));

  auto wal = enable_wal(*connection);
  if (!wal) return std::unexpected(std::move(wal.error()));
  auto foreign_keys = connection->exec("PRAGMA foreign_keys = ON");
  if (!foreign_keys) return std::unexpected(std::move(foreign_keys.error()));

  for (;;) {
    auto applied = apply_next_migration(*connection);
    if (!applied) return std::unexpected(std::move(applied.error()));
    if (!*applied) break;
  }
  return LocalStore(std::move(*connection));
}

namespace {

Status checkpoint_now(LocalStore& store) {
  auto checkpoint = store.connection().prepare("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!checkpoint) return std::unexpected(std::move(checkpoint.error()));
  auto row = checkpoint->step();
  if (!row) return std::unexpected(std::move(row.error()));
  // The first column tells whether another connection kept it from ending.
  if (*row && checkpoint->column_int64(0).value_or(0) != 0) {
    return std::unexpected(Error::message("busy"));
  }
  return {};
}

}  // namespace

Status checkpoint_wal(LocalStore& store, int wait_ms) {
  store.connection().set_busy_timeout(wait_ms);
  auto done = checkpoint_now(store);
  store.connection().set_busy_timeout(kBusyTimeoutMs);
  return done;
}

}  // namespace j4::core::store
