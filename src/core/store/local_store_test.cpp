#include "core/store/local_store.hpp"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

#include "core/store/schema.hpp"
#include "core/store/store_test_support.hpp"
#include "testing/bound_by_file_modes.hpp"
#include "testing/file_modes.hpp"

namespace j4::core::store {
namespace {

using j4::testing::mode_text;
using testing::must_exec;
using testing::query_text;
using testing::TempDir;

// The schema as the sqlite3 command-line tool prints it for a current file.
constexpr std::string_view kExpectedSchema = R"(CREATE TABLE tracked_notifications (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source_app TEXT NOT NULL,
  app_label TEXT NOT NULL,
  title TEXT NOT NULL,
  text TEXT NOT NULL,
  category TEXT NOT NULL,
  posted_at_ms INTEGER NOT NULL,
  extracted_amount REAL,
  forward_status TEXT NOT NULL
);
CREATE TABLE sqlite_sequence(name,seq);
CREATE INDEX idx_tracked_posted_at ON tracked_notifications (posted_at_ms DESC);
CREATE TABLE ingest_config (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  base_url TEXT NOT NULL,
  device_id TEXT NOT NULL,
  space_label TEXT NOT NULL,
  active INTEGER NOT NULL,
  paired INTEGER NOT NULL
);
CREATE TABLE ingest_logs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source_app TEXT NOT NULL,
  title TEXT NOT NULL,
  at_ms INTEGER NOT NULL,
  status TEXT NOT NULL,
  detail TEXT
);
CREATE INDEX idx_logs_at ON ingest_logs (at_ms DESC);
CREATE TABLE mesh_peer (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  base_url TEXT NOT NULL,
  peer_id TEXT NOT NULL,
  label TEXT NOT NULL,
  kind TEXT NOT NULL,
  os TEXT NOT NULL,
  space_label TEXT NOT NULL,
  profile TEXT NOT NULL,
  active INTEGER NOT NULL,
  paired INTEGER NOT NULL,
  policy_version INTEGER NOT NULL,
  lease_expires_at_ms INTEGER NOT NULL,
  has_lease INTEGER NOT NULL
);
CREATE TABLE mesh_grants (
  scope TEXT NOT NULL CHECK (scope IN ('live', 'degraded')),
  capability TEXT NOT NULL,
  direction TEXT NOT NULL,
  PRIMARY KEY (scope, capability, direction)
);
CREATE TABLE relay_bridge (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  relay_url TEXT NOT NULL,
  bridge_id TEXT,
  bridge_name TEXT,
  machine_name TEXT NOT NULL,
  ollama_synced_url TEXT,
  ollama_pinned_url TEXT NOT NULL,
  lend INTEGER NOT NULL,
  paired INTEGER NOT NULL
);
CREATE INDEX idx_tracked_pending ON tracked_notifications (id) WHERE forward_status = 'PENDING';
)";

// The standard output of a command run through the shell; the argument is quoted.
std::string run_sqlite3(const std::filesystem::path& file, std::string_view command) {
  std::string quoted = "'";
  for (char c : file.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  const std::string line = "sqlite3 " + quoted + " " + std::string(command) + " 2>&1";
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return "<popen failed>";
  std::string out;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  if (status != 0) out += "<exit status " + std::to_string(status) + ">";
  return out;
}

std::int64_t version_of(Connection& connection) {
  return read_schema_version(connection).value_or(-999);
}

// Names of the schema objects of one type, in name order, comma-separated.
std::string objects(Connection& connection, std::string_view type) {
  return query_text(connection,
                    "SELECT coalesce(group_concat(name, ','), '') FROM (SELECT name FROM "
                    "sqlite_master WHERE type = '" +
                        std::string(type) + "' AND name NOT LIKE 'sqlite_%' ORDER BY name)");
}

// A database file set up by hand, as an older or newer build would leave it.
void prepare_file(const std::filesystem::path& path, const std::string& sql) {
  auto connection = Connection::open(path, 0).value();
  must_exec(connection, sql);
}

class LocalStoreTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::filesystem::path file_ = dir_.path() / "notifications.sqlite3";
};

TEST_F(LocalStoreTest, FreshDirectoryGetsTheCurrentSchema) {
  const auto nested = dir_.path() / "a" / "b" / "notifications.sqlite3";
  auto store = open_local_store(nested);
  ASSERT_TRUE(store) << store.error().display();
  auto& db = store->connection();
  EXPECT_EQ(version_of(db), 4);
  EXPECT_EQ(objects(db, "table"),
            "ingest_config,ingest_logs,mesh_grants,mesh_peer,relay_bridge,tracked_notifications");
  EXPECT_EQ(objects(db, "index"), "idx_logs_at,idx_tracked_pending,idx_tracked_posted_at");
  EXPECT_EQ(query_text(db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(query_text(db, "SELECT CAST(foreign_keys AS TEXT) FROM pragma_foreign_keys"), "1");
}

TEST_F(LocalStoreTest, SchemaReadBackByTheCommandLineToolMatches) {
  ASSERT_TRUE(open_local_store(file_));
  EXPECT_EQ(run_sqlite3(file_, ".schema"), kExpectedSchema);
  EXPECT_EQ(run_sqlite3(file_, "'PRAGMA user_version'"), "4\n");
}

TEST_F(LocalStoreTest, ReopeningAppliesNothingAndKeepsRows) {
  {
    auto store = open_local_store(file_).value();
    must_exec(store.connection(),
              "INSERT INTO ingest_logs (source_app, title, at_ms, status) VALUES ('a', 't', 1, "
              "'SENT')");
  }
  auto store = open_local_store(file_);
  ASSERT_TRUE(store) << store.error().display();
  EXPECT_EQ(version_of(store->connection()), 4);
  EXPECT_EQ(query_text(store->connection(), "SELECT title FROM ingest_logs"), "t");
}

TEST_F(LocalStoreTest, OlderFileReceivesOnlyTheMissingMigrations) {
  // Version 1 without the rest of migration 0: only migrations 1 to 3 may run.
  prepare_file(file_,
               "CREATE TABLE marker (x); CREATE TABLE tracked_notifications (id, forward_status); "
               "PRAGMA user_version = 1");
  auto store = open_local_store(file_);
  ASSERT_TRUE(store) << store.error().display();
  EXPECT_EQ(version_of(store->connection()), 4);
  EXPECT_EQ(objects(store->connection(), "table"),
            "marker,mesh_grants,mesh_peer,relay_bridge,tracked_notifications");
  EXPECT_EQ(objects(store->connection(), "index"), "idx_tracked_pending");
}

TEST_F(LocalStoreTest, LaterOrNegativeVersionOpensUnchanged) {
  for (std::int64_t version :
       {std::int64_t{7}, std::int64_t{4}, std::int64_t{-1}, std::int64_t{INT32_MIN}}) {
    SCOPED_TRACE(version);
    const auto file = dir_.path() / ("v" + std::to_string(version) + ".sqlite3");
    prepare_file(file, "CREATE TABLE marker (x); PRAGMA user_version = " + std::to_string(version));
    auto store = open_local_store(file);
    ASSERT_TRUE(store) << store.error().display();
    EXPECT_EQ(version_of(store->connection()), version);
    EXPECT_EQ(objects(store->connection(), "table"), "marker");
  }
}

TEST_F(LocalStoreTest, FailedMigrationRollsBackAndIsRetriedOnTheNextOpen) {
  struct Case {
    const char* setup;
    const char* context;
    std::int64_t version_after;
    const char* tables_after;  // what the rolled-back migration must not have left
    const char* obstacle;      // the table that made it fail
  };
  const Case cases[] = {
      {"CREATE TABLE tracked_notifications (x)", "applying schema migration 0", 0,
       "tracked_notifications", "tracked_notifications"},
      // Fails on a later statement of the batch: the earlier ones are undone too.
      {"CREATE TABLE ingest_logs (x)", "applying schema migration 0", 0, "ingest_logs",
       "ingest_logs"},
      {"CREATE TABLE tracked_notifications (id, forward_status); CREATE TABLE mesh_grants (x); "
       "PRAGMA user_version = 1",
       "applying schema migration 1", 1, "mesh_grants,tracked_notifications", "mesh_grants"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setup);
    const auto file = dir_.path() / ("f" + std::to_string(n++) + ".sqlite3");
    prepare_file(file, c.setup);
    auto store = open_local_store(file);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().context(), c.context);
    EXPECT_EQ(store.error().chain().size(), 2u);
    EXPECT_NE(store.error().cause().find("already exists"), std::string::npos)
        << store.error().display();
    {
      auto raw = Connection::open(file, 0).value();
      EXPECT_EQ(version_of(raw), c.version_after);
      EXPECT_EQ(objects(raw, "table"), c.tables_after);
      must_exec(raw, std::string("DROP TABLE ") + c.obstacle);
    }
    // With the obstacle gone the next open resumes from the committed version.
    auto retried = open_local_store(file);
    ASSERT_TRUE(retried) << retried.error().display();
    EXPECT_EQ(version_of(retried->connection()), 4);
  }
}

TEST_F(LocalStoreTest, SingleRecordTablesAndGrantScopesAreChecked) {
  auto store = open_local_store(file_).value();
  auto& db = store.connection();
  struct Case {
    std::string insert;
    bool accepted;
  };
  auto ingest = [](int id) {
    return "INSERT INTO ingest_config VALUES (" + std::to_string(id) + ", 'u', 'd', 's', 0, 0)";
  };
  auto peer = [](int id) {
    return "INSERT INTO mesh_peer VALUES (" + std::to_string(id) +
           ", 'u', 'p', 'l', 'desktop', 'linux', 's', 'open', 0, 0, 0, 0, 0)";
  };
  auto bridge = [](int id) {
    return "INSERT INTO relay_bridge VALUES (" + std::to_string(id) +
           ", 'u', NULL, NULL, 'm', NULL, 'o', 0, 0)";
  };
  auto grant = [](const char* scope) {
    return std::string("INSERT INTO mesh_grants VALUES ('") + scope + "', 'audio', 'send')";
  };
  const Case cases[] = {
      {ingest(2), false},        {ingest(1), true},      {peer(2), false},
      {peer(1), true},           {bridge(2), false},     {bridge(1), true},
      {grant("other"), false},   {grant("Live"), false}, {grant("live"), true},
      {grant("degraded"), true}, {grant("live"), false},  // the primary key
  };
  for (const auto& c : cases) {
    auto done = db.exec(c.insert);
    EXPECT_EQ(done.has_value(), c.accepted) << c.insert;
    if (!done && c.insert.find("'live'") == std::string::npos) {
      EXPECT_NE(done.error().display().find("CHECK constraint failed"), std::string::npos)
          << done.error().display();
    }
  }
}

TEST_F(LocalStoreTest, DataDirectoryThatCannotBeCreatedIsReported) {
  const auto blocker = dir_.path() / "file";
  std::ofstream(blocker) << "x";
  const auto data_dir = blocker / "data";
  auto store = open_local_store(data_dir / "notifications.sqlite3");
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().context(), "creating the data directory " + data_dir.string());
  EXPECT_EQ(store.error().chain().size(), 2u);
}

TEST_F(LocalStoreTest, FileThatCannotBeOpenedIsReported) {
  // A directory where the file should be.
  const auto path = dir_.path() / "taken";
  std::filesystem::create_directory(path);
  auto store = open_local_store(path);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().context(), "opening the local database at " + path.string());
  EXPECT_EQ(store.error().chain().size(), 2u);
}

// A link in place of the database, whether it leads nowhere (SQLite would
// create its target with its own mode) or to a database, or a FIFO (on which
// SQLite's open would wait), is refused before SQLite opens anything.
TEST_F(LocalStoreTest, WhatIsNoRegularFileInPlaceOfTheDatabaseIsRefused) {
  const j4::testing::ScopedUmask permissive(0);
  const auto target = dir_.path() / "target.sqlite3";
  ASSERT_TRUE(open_local_store(dir_.path() / "real.sqlite3"));
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    const char* cause;
  } cases[] = {
      {"a dangling link", [&](const auto& path) { std::filesystem::create_symlink(target, path); },
       "is a symbolic link"},
      {"a link to a database",
       [&](const auto& path) {
         std::filesystem::create_symlink(dir_.path() / "real.sqlite3", path);
       },
       "is a symbolic link"},
      {"a FIFO", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       "is not a regular file"},
      {"a second link to a database",
       [&](const auto& path) {
         std::filesystem::create_hard_link(dir_.path() / "real.sqlite3", path);
       },
       "has another link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir_.path() / (std::string(c.name) + ".sqlite3");
    c.make(path);
    auto store = open_local_store(path);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().context(), "opening the local database at " + path.string());
    EXPECT_EQ(store.error().cause(), c.cause);
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target)));
}

// A database of another account, in a folder of this user's (root's run in a
// user's folder finds the user's file there), is not written.
TEST_F(LocalStoreTest, ADatabaseOfAnotherUserIsRefused) {
  ASSERT_TRUE(open_local_store(file_));
  if (!j4::testing::give_to_another_user(file_)) {
    GTEST_SKIP() << "only root can give a file to another user";
  }
  auto store = open_local_store(file_);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().display(),
            "opening the local database at " + file_.string() + ": belongs to another user");
}

// SQLite opens the files beside the database by their names, for writing: a
// link or a second name there would have it write the log into another file.
// They are refused as one in the file's place is, before SQLite opens any.
TEST_F(LocalStoreTest, WhatIsNoPlainFileBesideTheDatabaseIsRefused) {
  const auto outside = dir_.path() / "outside";
  std::ofstream(outside) << "another file\n";
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    const char* cause;
  } cases[] = {
      {"a link", [&](const auto& path) { std::filesystem::create_symlink(outside, path); },
       "is a symbolic link"},
      {"a second link", [&](const auto& path) { std::filesystem::create_hard_link(outside, path); },
       "has another link"},
  };
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(suffix) + " " + c.name);
      const auto path = dir_.path() / (std::string(c.name) + suffix + ".sqlite3");
      const std::filesystem::path beside = path.string() + suffix;
      c.make(beside);
      auto store = open_local_store(path);
      ASSERT_FALSE(store);
      EXPECT_EQ(store.error().chain(),
                (std::vector<std::string>{"opening the local database at " + path.string(),
                                          beside.string(), c.cause}));
    }
  }
  std::ifstream in(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "another file\n");
}

// Only a link at the file itself is refused: the user's own links above it
// (a data folder kept on another disk) lead to the database as before.
TEST_F(LocalStoreTest, AFolderReachedThroughALinkStillHoldsTheDatabase) {
  std::filesystem::create_directories(dir_.path() / "real");
  std::filesystem::create_directory_symlink(dir_.path() / "real", dir_.path() / "linked");
  const auto path = dir_.path() / "linked" / "data" / "notifications.sqlite3";
  {
    auto store = open_local_store(path);
    ASSERT_TRUE(store) << store.error().display();
    must_exec(store->connection(), "INSERT INTO ingest_logs VALUES (1, 'a', 'b', 1, 'SENT', NULL)");
  }
  EXPECT_TRUE(
      std::filesystem::is_regular_file(dir_.path() / "real" / "data" / "notifications.sqlite3"));
  auto again = open_local_store(path);
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(query_text(again->connection(), "SELECT CAST(count(*) AS TEXT) FROM ingest_logs"), "1");
}

TEST_F(LocalStoreTest, CreatesTheDataDirectoryAndItsFilesForTheUserAlone) {
  // The most permissive umask, so that only the modes the store asks for count.
  const j4::testing::ScopedUmask permissive(0);
  const auto existing = dir_.path() / "existing";
  ASSERT_EQ(::mkdir(existing.c_str(), 0755), 0);
  const auto path = existing / "a" / "b" / "notifications.sqlite3";
  auto store = open_local_store(path);
  ASSERT_TRUE(store) << store.error().display();
  EXPECT_EQ(mode_text(existing), "0755");  // left as the user had it
  EXPECT_EQ(mode_text(existing / "a"), "0700");
  EXPECT_EQ(mode_text(existing / "a" / "b"), "0700");
  // The WAL files are there while the store is open.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    EXPECT_EQ(mode_text(path.string() + suffix), "0600") << suffix;
  }
}

TEST_F(LocalStoreTest, FileThatCanOnlyBeReadIsRefusedAtOpen) {
  ASSERT_TRUE(open_local_store(file_));
  ASSERT_EQ(::chmod(file_.c_str(), 0400), 0);
  // Even for root, whose capabilities would otherwise write through the mode.
  j4::testing::run_bound_by_file_modes([&] {
    auto store = open_local_store(file_);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().context(), "opening the local database at " + file_.string());
    EXPECT_EQ(store.error().cause(), "the database file is read-only (SQLite code 8)");
  });
}

TEST_F(LocalStoreTest, ConcurrentOpensOfANewFileAllSucceed) {
  // In directories not there yet, so that the threads race to create them too.
  const auto file = dir_.path() / "new" / "data" / "notifications.sqlite3";
  constexpr int kThreads = 8;
  std::vector<std::optional<Error>> errors(kThreads);
  std::latch start(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        auto store = open_local_store(file);
        if (!store) errors[i] = store.error();
      });
    }
  }
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_FALSE(errors[i]) << "thread " << i << ": " << errors[i]->display();
  }
  // A migration run twice would have failed its CREATE TABLE in that thread.
  auto store = open_local_store(file).value();
  EXPECT_EQ(version_of(store.connection()), 4);
  EXPECT_EQ(run_sqlite3(file, ".schema"), kExpectedSchema);
}

}  // namespace
}  // namespace j4::core::store
