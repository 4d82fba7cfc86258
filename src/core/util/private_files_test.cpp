/*
 * Tests the private-file functions against what may stand at a name in the program's folders. The
 * fixture's cases() lists things that are not a file of ours, each with a maker and the exact
 * error text expected. Each test makes every case at a fresh name in a temporary folder and checks
 * that opening, reading, creating and checking refuse it while replacing takes the name.
 * Afterwards it checks that the file outside, and the dangling link's target, are unchanged. The
 * remaining tests cover the accepted cases: missing files, files of ours and own directories.
 */
#include "core/util/private_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/util/fd_io.hpp"
#include "testing/file_modes.hpp"
#include "testing/temp_dir.hpp"

namespace j4::core {
namespace {

namespace fs = std::filesystem;
using j4::testing::mode_text;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string contents_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What may stand where a file of the program's folders belongs, none of which
// is taken: a link is not followed, whether it leads to a file (which would be
// written through it) or nowhere (which would be created at its target); a
// FIFO is not waited on; another user's file and a file with a second name
// elsewhere are not written.
class WhatIsNoFileOfOursTest : public ::testing::Test {
 protected:
  struct Case {
    const char* name;
    // The last case returns what give_to_another_user returns, so without the right to give files
    // away that case is skipped rather than failed.
    std::function<bool(const fs::path&)> make;  // false: cannot be made here
    const char* cause;
  };

  WhatIsNoFileOfOursTest() {
    // Mode 0644 lets expect_outside_untouched tell it from the 0600 that a create or replace
    // through a link would leave.
    outside_ = dir_.write_file("outside.txt", "the other file\n");
    ::chmod(outside_.c_str(), 0644);
  }

  // Built fresh on each call; the makers capture the fixture by reference, so they rely on dir_
  // and outside_ outliving the loop.
  std::vector<Case> cases() const {
    return {
        {"a link to a file",
         [&](const fs::path& path) {
           fs::create_symlink(outside_, path);
           return true;
         },
         "is a symbolic link"},
        {"a dangling link",
         [&](const fs::path& path) {
           fs::create_symlink(dir_.path() / "nowhere", path);
           return true;
         },
         "is a symbolic link"},
        {"a FIFO", [](const fs::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; },
         "is not a regular file"},
        {"a directory", [](const fs::path& path) { return ::mkdir(path.c_str(), 0700) == 0; },
         "Is a directory"},
        {"a second link to a file",
         [&](const fs::path& path) {
           fs::create_hard_link(outside_, path);
           return true;
         },
         "has another link"},
        {"another user's file",
         [&](const fs::path& path) {
           // Written first and then given away, so the name exists even when giving it away fails.
           dir_.write_file(path.filename().string(), "theirs\n");
           return j4::testing::give_to_another_user(path);
         },
         "belongs to another user"},
    };
  }

  // Nothing reached the file outside, nor anything at the dangling link's end.
  void expect_outside_untouched() const {
    EXPECT_EQ(contents_of(outside_), "the other file\n");
    EXPECT_EQ(mode_text(outside_), "0644");
    // "missing" shows that nothing was created where the dangling link points.
    EXPECT_EQ(mode_text(dir_.path() / "nowhere"), "missing");
  }

  j4::testing::TempDir dir_;
  fs::path outside_;
};

TEST_F(WhatIsNoFileOfOursTest, IsNeitherOpenedNorCreatedNorWaitedOn) {
  const struct {
    const char* name;
    PrivateFileAccess access;
  } accesses[] = {{"read", PrivateFileAccess::Read},
                  {"append", PrivateFileAccess::AppendOrCreate},
                  {"read-write", PrivateFileAccess::ReadWriteOrCreate}};
  // Counts only the cases that could be made: 3 accesses × 6 cases is 18, and at least 15 means
  // only one case per access may be skipped.
  int made = 0;
  for (const auto& access : accesses) {
    for (const auto& c : cases()) {
      SCOPED_TRACE(std::string(access.name) + ", " + c.name);
      // Each access and case gets its own name, so no case lands on a path an earlier one made.
      const auto path = dir_.path() / (std::string(access.name) + "-" + c.name);
      if (!c.make(path)) continue;
      ++made;
      auto opened = open_private_file(path, access.access);
      ASSERT_FALSE(opened);
      // A FIFO opened for reading opens at once (O_NONBLOCK) and fstat refuses it; opened for
      // writing with no reader it fails with ENXIO, which lstat turns into the same "is not a
      // regular file".
      EXPECT_EQ(opened.error().display(), c.cause);
      auto read = read_private_file(path, 100);
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().display(), c.cause);
    }
  }
  EXPECT_GE(made, 15);
  expect_outside_untouched();
}

TEST_F(WhatIsNoFileOfOursTest, IsRefusedWithoutOpeningByTheChecks) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    const auto path = dir_.path() / c.name;
    if (!c.make(path)) continue;
    // mknod fails with EEXIST on every case, a dangling link included, so the text comes from the
    // lstat check.
    auto created = create_private_file(path);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().display(), c.cause);
    auto checked = check_private_file_if_present(path);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().display(), c.cause);
  }
  expect_outside_untouched();
}

TEST_F(WhatIsNoFileOfOursTest, IsReplacedByANewPrivateFileThatTakesItsName) {
  // With umask 0, the 0600 checked below comes from the function's own mode rather than from the
  // umask narrowing it.
  const j4::testing::ScopedUmask permissive(0);
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    const auto path = dir_.path() / c.name;
    if (!c.make(path)) continue;
    auto replaced = replace_private_file(path, "new contents\n");
    // rename of a file over a folder fails with EISDIR; the temporary file is then unlinked, which
    // the count at the end confirms.
    if (std::string_view(c.name) == "a directory") {
      // A folder keeps its name, and no new file stays beside it.
      ASSERT_FALSE(replaced);
      EXPECT_EQ(replaced.error().display(), "Is a directory");
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(path)));
      continue;
    }
    ASSERT_TRUE(replaced) << replaced.error().display();
    EXPECT_EQ(contents_of(path), "new contents\n");
    EXPECT_EQ(mode_text(path), "0600");
  }
  expect_outside_untouched();
  // Only the cases' own names are left: no temporary file.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_.path())) ++entries;
  // The six case names plus outside.txt; a skipped case still left its file, since it is written
  // before being given away.
  EXPECT_EQ(entries, cases().size() + 1);
}

TEST(PrivateFiles, AMissingFileIsCreated0600ByTheCreatingOpensAlone) {
  const j4::testing::ScopedUmask permissive(0);
  j4::testing::TempDir dir;
  // Read access never creates, so the refusal leaves the name missing.
  auto read = open_private_file(dir.file("absent"), PrivateFileAccess::Read);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().display(), "No such file or directory");
  EXPECT_EQ(mode_text(dir.file("absent")), "missing");

  for (auto access : {PrivateFileAccess::AppendOrCreate, PrivateFileAccess::ReadWriteOrCreate}) {
    const auto path = dir.file(access == PrivateFileAccess::AppendOrCreate ? "log" : "lock");
    auto opened = open_private_file(path, access);
    ASSERT_TRUE(opened) << opened.error().display();
    EXPECT_EQ(mode_text(path), "0600");
    // Handed back blocking, as an ordinary open gives it.
    EXPECT_EQ(::fcntl(opened->get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(opened->get(), F_GETFD) & FD_CLOEXEC, 0);
  }
  ASSERT_TRUE(create_private_file(dir.file("store")));
  EXPECT_EQ(mode_text(dir.file("store")), "0600");
  EXPECT_TRUE(check_private_file_if_present(dir.file("not-there")));
}

TEST(PrivateFiles, AFileOfOursIsOpenedAsAsked) {
  j4::testing::TempDir dir;
  const auto path = dir.write_file("log", "earlier\n");
  {
    auto appended = open_private_file(path, PrivateFileAccess::AppendOrCreate);
    ASSERT_TRUE(appended);
    ASSERT_TRUE(write_all(appended->get(), "later\n"));
  }
  EXPECT_EQ(read_private_file(path, 100).value(), "earlier\nlater\n");
  // max_bytes 3 keeps the first three bytes of "earlier".
  EXPECT_EQ(read_private_file(path, 3).value(), "ear");
  // An existing file keeps its contents and its mode.
  ::chmod(path.c_str(), 0640);
  EXPECT_TRUE(create_private_file(path));
  EXPECT_TRUE(check_private_file_if_present(path));
  EXPECT_EQ(read_private_file(path, 100).value(), "earlier\nlater\n");
  EXPECT_EQ(mode_text(path), "0640");
}

TEST(PrivateFiles, OwnDirectoriesAreTheUsersDirectories) {
  j4::testing::TempDir dir;
  EXPECT_TRUE(check_own_directory(dir.path()));
  // A link to one counts as the folder it leads to.
  fs::create_directory_symlink(dir.path(), dir.file("link"));
  // stat follows the link, so the link counts as the folder it leads to.
  EXPECT_TRUE(check_own_directory(dir.file("link")));
  EXPECT_EQ(check_own_directory(dir.file("absent")).error().display(), "No such file or directory");
  EXPECT_EQ(check_own_directory(dir.write_file("file", "")).error().display(),
            "is not a directory");

  const auto theirs = dir.file("theirs");
  ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
  if (!j4::testing::give_to_another_user(theirs)) {
    GTEST_SKIP() << "only root can give a folder to another user";
  }
  EXPECT_EQ(check_own_directory(theirs).error().display(), "belongs to another user");
}

}  // namespace
}  // namespace j4::core
