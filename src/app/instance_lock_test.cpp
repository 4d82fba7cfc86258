#include "app/instance_lock.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/app_test_support.hpp"

namespace j4::app {
namespace {

using testing::FakeEnv;
using testing::TempDir;

TEST(InstanceLockPath, UsesTheRuntimeDirectoryOrTmpWithTheUid) {
  const struct {
    std::optional<std::string> runtime_dir;
    std::string expected;
  } cases[] = {
      {"/run/user/1000", "/run/user/1000/com.example.app.lock"},
      {std::nullopt, "/tmp/com.example.app-1000.lock"},
      {"", "/tmp/com.example.app-1000.lock"},
      {"relative/dir", "/tmp/com.example.app-1000.lock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.runtime_dir.value_or("(unset)"));
    FakeEnv env;
    if (c.runtime_dir) env.set("XDG_RUNTIME_DIR", *c.runtime_dir);
    EXPECT_EQ(instance_lock_path(env.lookup(), "com.example.app", 1000), c.expected);
  }
}

TEST(InstanceLock, OnlyOneHolderAtATimeUntilReleased) {
  TempDir dir;
  const auto path = dir.path() / "app.lock";

  auto first = acquire_instance_lock(path);
  ASSERT_TRUE(first) << first.error().display();

  auto second = acquire_instance_lock(path);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code_text(), kAlreadyOpenCode);

  first->release();
  auto third = acquire_instance_lock(path);
  EXPECT_TRUE(third) << third.error().display();
}

TEST(InstanceLock, MovingTheHandleKeepsTheLock) {
  TempDir dir;
  const auto path = dir.path() / "app.lock";
  std::optional<InstanceLock> kept;
  {
    auto lock = acquire_instance_lock(path);
    ASSERT_TRUE(lock);
    kept.emplace(std::move(*lock));
  }
  EXPECT_FALSE(acquire_instance_lock(path));
  kept.reset();
  EXPECT_TRUE(acquire_instance_lock(path));
}

TEST(InstanceLock, RefusesWhatIsNotAPlainFileOfThisUser) {
  TempDir dir;
  const auto target = dir.path() / "elsewhere";
  std::filesystem::create_directory(dir.path() / "a-directory.lock");
  std::filesystem::create_symlink(target, dir.path() / "a-link.lock");

  for (const char* name : {"a-directory.lock", "a-link.lock"}) {
    SCOPED_TRACE(name);
    auto lock = acquire_instance_lock(dir.path() / name);
    ASSERT_FALSE(lock);
    EXPECT_FALSE(lock.error().has_code());
    EXPECT_NE(lock.error().display().find(name), std::string::npos);
  }
  // The link was not followed.
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace j4::app
