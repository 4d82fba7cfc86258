/*
 * Tests run_uninstall_cleanup against real folders under a per-test user tree and an in-memory
 * credential store. The fixture seeds five entries, four of which the seeded database names. Each
 * test then builds one state: no folder, a database with or without ids, a broken or linked
 * database, a held instance lock, a linked data folder, a folder of another user, or no location.
 * It checks which entries were asked for removal, in what order, and what is left on disk.
 */
#include "app/uninstall_cleanup.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/app_test_support.hpp"
#include "app/instance_lock.hpp"
#include "core/secret/secret_store_memory.hpp"
#include "release/app_dirs.hpp"
#include "release/release_identity.hpp"
#include "testing/file_modes.hpp"

namespace j4::app {
namespace {

namespace fs = std::filesystem;
using core::secret::SecretStore;
using core::secret::SecretStoreCell;

// An in-memory credential store that records removals and can refuse some.
class RecordingStore final : public SecretStore {
 public:
  core::Result<std::optional<std::string>> read(std::string_view service,
                                                std::string_view user) override {
    return entries_.read(service, user);
  }
  core::Status write(std::string_view service, std::string_view user,
                     std::string_view secret) override {
    return entries_.write(service, user, secret);
  }
  core::Result<bool> remove(std::string_view service, std::string_view user) override {
    // Recorded before the refusal check, so a refused removal still counts as attempted;
    // AFailedDeletionStopsEverythingAfterIt expects the refused user as the last element.
    removed.emplace_back(user);
    if (refused.contains(std::string(user))) return core::fail("keyring is locked");
    return entries_.remove(service, user);
  }

  bool holds(std::string_view user) {
    auto found = entries_.read(service(), user);
    return found && found->has_value();
  }
  // The same service the fixture's cell is built with, so holds() sees the entries the cleanup
  // works on.
  static std::string service() {
    return std::string(release::release_identity().desktop.keyring_service);
  }

  std::vector<std::string> removed;
  std::set<std::string> refused;

 private:
  core::secret::MemorySecretStore entries_;
};

class UninstallCleanupTest : public ::testing::Test {
 protected:
  // The factory keeps a raw pointer to the store while the cell takes ownership. store_ is
  // declared before cell_, so its nullptr initializer runs before the cell exists and cannot
  // overwrite the pointer the factory sets.
  UninstallCleanupTest()
      : cell_(RecordingStore::service(), [this]() -> core::Result<std::unique_ptr<SecretStore>> {
          auto owned = std::make_unique<RecordingStore>();
          store_ = owned.get();
          return owned;
        }) {
    // Open the cell now so that the test can seed and inspect the store.
    EXPECT_TRUE(cell_.store());
    // No database names "mesh-token:someone-else", so it shows that unnamed entries survive.
    for (const char* user : {"mesh-token:peer-1", "mesh-key:peer-1", "device-9", "relay-token",
                             "mesh-token:someone-else"}) {
      EXPECT_TRUE(store_->write(RecordingStore::service(), user, "secret"));
    }
  }

  fs::path data_dir() { return release::app_data_dir(env_.lookup()).value(); }
  fs::path database() { return release::database_path(env_.lookup()).value(); }
  core::Status run() { return run_uninstall_cleanup(env_.lookup(), cell_); }

  testing::UserDirs dirs_;
  testing::FakeEnv env_ = dirs_.env();
  RecordingStore* store_ = nullptr;
  SecretStoreCell cell_;
};

TEST_F(UninstallCleanupTest, WithoutADataDirectoryTouchesNothing) {
  ASSERT_TRUE(run());
  EXPECT_TRUE(store_->removed.empty());
  EXPECT_FALSE(fs::exists(dirs_.data_home()));
}

TEST_F(UninstallCleanupTest, DeletesTheEntriesTheDatabaseNamesThenTheDirectory) {
  // seed_pairings returns an empty string on success; here it stores peer id "peer-1" and device
  // id "device-9".
  ASSERT_EQ(testing::seed_pairings(database(), "peer-1", "device-9"), "");
  fs::create_directories(data_dir() / "logs");
  std::ofstream(data_dir() / "logs" / "desktop.log") << "1 INFO app_started\n";

  ASSERT_TRUE(run());
  // The cleanup's own order: mesh token, mesh key, the ingest token named by the device id, then
  // the relay token.
  EXPECT_EQ(store_->removed, (std::vector<std::string>{"mesh-token:peer-1", "mesh-key:peer-1",
                                                       "device-9", "relay-token"}));
  EXPECT_TRUE(store_->holds("mesh-token:someone-else"));
  EXPECT_FALSE(fs::exists(data_dir()));
  // Only the data directory goes; the folder above it stays.
  EXPECT_TRUE(fs::exists(data_dir().parent_path()));
}

TEST_F(UninstallCleanupTest, EmptyIdsLeaveOnlyTheRelayTokenToDelete) {
  ASSERT_EQ(testing::seed_pairings(database(), "", ""), "");
  ASSERT_TRUE(run());
  EXPECT_EQ(store_->removed, std::vector<std::string>{"relay-token"});
  EXPECT_FALSE(fs::exists(data_dir()));
}

TEST_F(UninstallCleanupTest, ADirectoryWithoutADatabaseIsRemovedWithoutTouchingEntries) {
  fs::create_directories(data_dir() / "logs");
  ASSERT_TRUE(run());
  EXPECT_TRUE(store_->removed.empty());
  EXPECT_TRUE(store_->holds("relay-token"));
  EXPECT_FALSE(fs::exists(data_dir()));
}

TEST_F(UninstallCleanupTest, AFailedDeletionStopsEverythingAfterIt) {
  const struct {
    const char* refused;
    std::vector<std::string> attempted;
  } cases[] = {
      {"mesh-token:peer-1", {"mesh-token:peer-1"}},
      {"mesh-key:peer-1", {"mesh-token:peer-1", "mesh-key:peer-1"}},
      {"device-9", {"mesh-token:peer-1", "mesh-key:peer-1", "device-9"}},
      {"relay-token", {"mesh-token:peer-1", "mesh-key:peer-1", "device-9", "relay-token"}},
  };
  ASSERT_EQ(testing::seed_pairings(database(), "peer-1", "device-9"), "");
  // The cases share one store, so entries removed in one case are missing in the next. A missing
  // entry counts as deleted, so in the third case the mesh token, gone since the second, is still
  // attempted and passed before device-9 is refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    store_->removed.clear();
    store_->refused = {c.refused};
    EXPECT_FALSE(run());
    EXPECT_EQ(store_->removed, c.attempted);
    // A failure anywhere before the directory removal leaves the whole data directory, database
    // included.
    EXPECT_TRUE(fs::exists(database()));
  }
}

TEST_F(UninstallCleanupTest, ADatabaseThatCannotBeOpenedIsAFailureAndKeepsTheDirectory) {
  fs::create_directories(data_dir());
  // Not a database file, so opening it fails before any entry is touched.
  std::ofstream(database()) << "this is not a database file, it only looks like one";
  EXPECT_FALSE(run());
  EXPECT_TRUE(store_->removed.empty());
  EXPECT_TRUE(fs::exists(data_dir()));

  // A link in place of the database, even to a good one, is not opened.
  const fs::path elsewhere = dirs_.root.path() / "elsewhere.sqlite3";
  ASSERT_EQ(testing::seed_pairings(elsewhere, "peer-1", "device-9"), "");
  fs::remove(database());
  // The link points to a database that names entries, yet none is removed, because
  // open_local_store refuses the link.
  fs::create_symlink(elsewhere, database());
  EXPECT_FALSE(run());
  EXPECT_TRUE(store_->removed.empty());
  EXPECT_TRUE(fs::is_symlink(database()));
}

TEST_F(UninstallCleanupTest, WhileTheProgramRunsNothingIsTouched) {
  ASSERT_EQ(testing::seed_pairings(database(), "peer-1", "device-9"), "");
  {
    auto running = acquire_instance_lock(data_dir());
    ASSERT_TRUE(running) << running.error().display();
    auto cleaned = run();
    ASSERT_FALSE(cleaned);
    // The lock held above makes the cleanup fail with kAlreadyOpenCode before the database is
    // read.
    EXPECT_EQ(cleaned.error().code_text(), kAlreadyOpenCode);
    EXPECT_TRUE(store_->removed.empty());
    EXPECT_TRUE(fs::is_regular_file(database()));
  }
  // Once it has ended, the clean-up goes through.
  ASSERT_TRUE(run());
  EXPECT_FALSE(fs::exists(data_dir()));
}

// The folder's target is left alone as a whole: a link may point anywhere.
TEST_F(UninstallCleanupTest, ADataDirectoryThatIsASymbolicLinkIsRefusedAndNothingIsTouched) {
  const fs::path target = dirs_.root.path() / "moved-data";
  // The target holds a seeded database and a user file, so following the link would have found
  // entries and files to delete.
  ASSERT_EQ(testing::seed_pairings(target / "notifications.sqlite3", "peer-1", "device-9"), "");
  std::ofstream(target / "history-of-the-user.txt") << "kept\n";
  // Only the folder above is created, so the data directory itself is the link.
  fs::create_directories(data_dir().parent_path());
  fs::create_directory_symlink(target, data_dir());
  const auto listing = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(target)) names.insert(entry.path().string());
    return names;
  };
  const auto before = listing();

  auto cleaned = run();
  ASSERT_FALSE(cleaned);
  EXPECT_NE(cleaned.error().display().find("symbolic link"), std::string::npos)
      << cleaned.error().display();
  EXPECT_TRUE(store_->removed.empty());
  EXPECT_TRUE(fs::is_symlink(data_dir()));
  EXPECT_EQ(listing(), before);
}

// A run of another user id with this user's folders (root keeping HOME): the
// account that owns a folder the program makes could have swapped what is in
// it, so nothing there is read or removed.
TEST_F(UninstallCleanupTest, AFolderOfAnotherUserIsRefusedAndNothingIsTouched) {
  ASSERT_EQ(testing::seed_pairings(database(), "peer-1", "device-9"), "");
  const fs::path application = data_dir().parent_path();
  // Giving a folder to another owner needs root; otherwise the test is skipped.
  if (!j4::testing::give_to_another_user(application)) {
    GTEST_SKIP() << "only root can give a folder to another user";
  }
  auto cleaned = run();
  ASSERT_FALSE(cleaned);
  // The error names the folder above the data directory, which check_data_folders checks before
  // anything else.
  EXPECT_EQ(cleaned.error().display(),
            "checking the data folder " + application.string() + ": belongs to another user");
  EXPECT_TRUE(store_->removed.empty());
  EXPECT_TRUE(fs::is_regular_file(database()));
}

TEST_F(UninstallCleanupTest, NoDataDirectoryLocationIsAFailure) {
  // An empty environment gives no data directory location, so run fails before any entry or folder
  // is touched.
  env_ = testing::FakeEnv();
  EXPECT_FALSE(run());
  EXPECT_TRUE(store_->removed.empty());
}

}  // namespace
}  // namespace j4::app
