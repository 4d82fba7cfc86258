#include "app/instance_lock.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/app_test_support.hpp"
#include "release/app_dirs.hpp"
#include "testing/file_modes.hpp"

namespace j4::app {
namespace {

namespace fs = std::filesystem;
using testing::FakeEnv;
using testing::TempDir;
using testing::UserDirs;

TEST(InstanceLock, OnlyOneHolderAtATimeUntilReleased) {
  TempDir dir;
  const auto data = dir.path() / "data";

  auto first = acquire_instance_lock(data);
  ASSERT_TRUE(first) << first.error().display();

  auto second = acquire_instance_lock(data);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code_text(), kAlreadyOpenCode);

  first->release();
  auto third = acquire_instance_lock(data);
  EXPECT_TRUE(third) << third.error().display();
}

TEST(InstanceLock, MovingTheHandleKeepsTheLock) {
  TempDir dir;
  const auto data = dir.path() / "data";
  std::optional<InstanceLock> kept;
  {
    auto lock = acquire_instance_lock(data);
    ASSERT_TRUE(lock);
    kept.emplace(std::move(*lock));
  }
  EXPECT_FALSE(acquire_instance_lock(data));
  kept.reset();
  EXPECT_TRUE(acquire_instance_lock(data));
}

// What the lock depends on is the data folder alone: the runtime directory,
// a session or none, and the way the folder is reached make no difference.
TEST(InstanceLock, RunsSharingTheDataFolderMeetWhateverTheirEnvironment) {
  UserDirs dirs;
  FakeEnv first = dirs.env();
  first.set("XDG_RUNTIME_DIR", (dirs.root.path() / "run-a").string());
  auto running = acquire_instance_lock(first.lookup());
  ASSERT_TRUE(running) << running.error().display();
  const fs::path data = release::app_data_dir(first.lookup()).value();

  // The same folder reached through links: the data home, and HOME's share.
  const fs::path linked_share = dirs.root.path() / "linked-share";
  fs::create_directory_symlink(dirs.data_home(), linked_share);
  fs::create_directories(dirs.home() / ".local");
  fs::create_directory_symlink(dirs.data_home(), dirs.home() / ".local" / "share");

  struct Case {
    const char* name;
    FakeEnv env;
  };
  Case cases[] = {
      {"no runtime directory", FakeEnv()
                                   .set("HOME", dirs.home().string())
                                   .set("XDG_DATA_HOME", dirs.data_home().string())
                                   .set("XDG_CACHE_HOME", dirs.cache_home().string())},
      {"another runtime directory",
       dirs.env().set("XDG_RUNTIME_DIR", (dirs.root.path() / "run-b").string())},
      {"only HOME", FakeEnv().set("HOME", dirs.home().string())},
      {"the data home through a link", dirs.env().set("XDG_DATA_HOME", linked_share.string())},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(fs::canonical(release::app_data_dir(c.env.lookup()).value()), fs::canonical(data));
    auto second = acquire_instance_lock(c.env.lookup());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code_text(), kAlreadyOpenCode);
  }

  // Another data folder has a lock of its own.
  FakeEnv elsewhere = dirs.env();
  elsewhere.set("XDG_DATA_HOME", (dirs.root.path() / "other-share").string());
  EXPECT_TRUE(acquire_instance_lock(elsewhere.lookup()));
}

TEST(InstanceLock, CreatesAMissingDataFolderPrivateAndTheLockFile0600) {
  TempDir dir;
  const j4::testing::ScopedUmask permissive(0);
  const auto data = dir.path() / "share" / "app" / "data";
  auto lock = acquire_instance_lock(data);
  ASSERT_TRUE(lock) << lock.error().display();
  EXPECT_EQ(j4::testing::mode_text(data), "0700");
  EXPECT_EQ(j4::testing::mode_text(dir.path() / "share"), "0700");
  EXPECT_EQ(j4::testing::mode_text(instance_lock_path(data)), "0600");
  EXPECT_EQ(instance_lock_path(data), data / "instance.lock");
}

TEST(InstanceLock, RefusesWhatIsNotAPlainFileOfThisUser) {
  TempDir dir;
  const auto target = dir.path() / "elsewhere";
  const auto as_directory = dir.path() / "a-directory";
  const auto as_link = dir.path() / "a-link";
  fs::create_directories(instance_lock_path(as_directory));
  fs::create_directories(as_link);
  fs::create_symlink(target, instance_lock_path(as_link));

  for (const auto& data : {as_directory, as_link}) {
    SCOPED_TRACE(data.string());
    auto lock = acquire_instance_lock(data);
    ASSERT_FALSE(lock);
    EXPECT_FALSE(lock.error().has_code());
    EXPECT_NE(lock.error().display().find(instance_lock_path(data).string()), std::string::npos);
  }
  // The link was not followed.
  EXPECT_FALSE(fs::exists(target));
}

// flock needs only a descriptor open for reading: any account that may open
// the file may hold the lock and keep the program from starting.
TEST(InstanceLock, ALockFileOthersCanOpenIsMadePrivateBeforeItIsTaken) {
  TempDir dir;
  const j4::testing::ScopedUmask permissive(0);
  const auto data = dir.path() / "data";
  ASSERT_EQ(::mkdir(data.c_str(), 0755), 0);
  for (mode_t mode : {0644, 0660, 0606}) {
    SCOPED_TRACE(mode);
    std::ofstream(instance_lock_path(data)) << "";
    ASSERT_EQ(::chmod(instance_lock_path(data).c_str(), mode), 0);
    auto lock = acquire_instance_lock(data);
    ASSERT_TRUE(lock) << lock.error().display();
    EXPECT_EQ(j4::testing::mode_text(instance_lock_path(data)), "0600");
  }
}

// A second name of the lock file could lie anywhere; a folder or a file of
// another account is that account's to replace, move or hold.
TEST(InstanceLock, RefusesAFolderOrALockFileThatIsNotThisUsersAlone) {
  TempDir dir;
  const auto elsewhere = dir.path() / "elsewhere";
  std::ofstream(elsewhere) << "another file\n";
  const auto linked = dir.path() / "linked";
  fs::create_directories(linked);
  fs::create_hard_link(elsewhere, instance_lock_path(linked));
  auto lock = acquire_instance_lock(linked);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().display(), "opening the instance lock " +
                                        instance_lock_path(linked).string() + ": has another link");

  const auto given_file = dir.path() / "given-file";
  fs::create_directories(given_file);
  std::ofstream(instance_lock_path(given_file)) << "";
  const auto given_folder = dir.path() / "given-folder";
  fs::create_directories(given_folder);
  if (!j4::testing::give_to_another_user(instance_lock_path(given_file)) ||
      !j4::testing::give_to_another_user(given_folder)) {
    GTEST_SKIP() << "only root can give files to another user";
  }
  lock = acquire_instance_lock(given_file);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().display(), "opening the instance lock " +
                                        instance_lock_path(given_file).string() +
                                        ": belongs to another user");
  lock = acquire_instance_lock(given_folder);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().display(),
            "checking the data directory " + given_folder.string() + ": belongs to another user");
  // Nothing was made in the other account's folder.
  EXPECT_FALSE(fs::exists(instance_lock_path(given_folder)));
  EXPECT_EQ(fs::file_size(elsewhere), 13u);
}

// A run of another user id with this user's folders (root keeping HOME) would
// otherwise keep its files where the other account can swap them.
TEST(InstanceLock, TheFoldersThatTheProgramMakesAboveTheDataFolderMustBeThisUsers) {
  UserDirs dirs;
  const auto folders = release::app_data_folders(dirs.env().lookup()).value();
  ASSERT_EQ(folders.size(), 3u);
  for (std::size_t given = 0; given < folders.size(); ++given) {
    SCOPED_TRACE(folders[given].string());
    fs::remove_all(dirs.data_home());
    fs::create_directories(folders[given]);
    if (!j4::testing::give_to_another_user(folders[given])) {
      GTEST_SKIP() << "only root can give a folder to another user";
    }
    auto lock = acquire_instance_lock(dirs.env().lookup());
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().display(),
              "checking the data folder " + folders[given].string() + ": belongs to another user");
    // Refused before anything was made inside it.
    EXPECT_TRUE(fs::is_empty(folders[given]));
  }
  // The folder they lie in is not the program's to judge.
  fs::remove_all(dirs.data_home());
  fs::create_directories(dirs.data_home());
  ASSERT_TRUE(j4::testing::give_to_another_user(dirs.data_home()));
  EXPECT_TRUE(acquire_instance_lock(dirs.env().lookup()));
}

TEST(InstanceLock, AFolderThatCannotBeCreatedIsAnErrorNamingIt) {
  TempDir dir;
  std::ofstream(dir.path() / "a-file") << "x";
  auto lock = acquire_instance_lock(dir.path() / "a-file" / "data");
  ASSERT_FALSE(lock);
  EXPECT_NE(lock.error().display().find("creating the data directory"), std::string::npos)
      << lock.error().display();
  EXPECT_FALSE(acquire_instance_lock(FakeEnv().lookup()));
}

}  // namespace
}  // namespace j4::app
