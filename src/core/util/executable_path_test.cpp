/*
 * Checks that current_executable_path gives an absolute path to this test binary.
 */
#include "core/util/executable_path.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace j4::core {
namespace {

TEST(ExecutablePath, IsTheFileThisProcessRuns) {
  const auto path = current_executable_path();
  ASSERT_TRUE(path.has_value()) << path.error().display();
  EXPECT_TRUE(path->is_absolute());
  EXPECT_EQ(path->filename(), "j4_core_util_tests");
  struct stat running {};
  struct stat named {};
  // Matching inode and device prove that both paths name the same file, whatever links lie between
  // them.
  ASSERT_EQ(::stat("/proc/self/exe", &running), 0);
  ASSERT_EQ(::stat(path->c_str(), &named), 0);
  EXPECT_EQ(running.st_ino, named.st_ino);
  EXPECT_EQ(running.st_dev, named.st_dev);
}

}  // namespace
}  // namespace j4::core
