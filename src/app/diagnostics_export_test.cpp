/*
 * Tests for export_diagnostics and open_logs_folder, run against fresh per-test user folders and
 * an opener that only records what it is asked to open. Each test writes log generations with
 * write_log, calls run(), then compares the export's bytes with diagnostics_header() followed by
 * the expected logs, and checks what was opened. Other tests check file modes, a failing or empty
 * opener, an environment without folders, and logs or export names that are FIFOs, directories,
 * links or another user's files.
 */
#include "app/diagnostics_export.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/app_test_support.hpp"
#include "app/log/log_file_format.hpp"
#include "core/util/unique_fd.hpp"
#include "release/app_dirs.hpp"
#include "testing/child_process.hpp"
#include "testing/file_modes.hpp"

namespace j4::app {
namespace {

namespace fs = std::filesystem;
using j4::testing::file_text;
using testing::FakeEnv;
using testing::UserDirs;

// Data and log folders are resolved through the same release functions and environment that
// export_diagnostics receives, so they name the folders it writes and reads; value() throws when
// the environment gives no folder.
class DiagnosticsExportTest : public ::testing::Test {
 protected:
  fs::path data_dir() const { return release::app_data_dir(env_.lookup()).value(); }
  fs::path logs_dir() const { return release::logs_dir(env_.lookup()).value(); }
  fs::path export_file() const { return data_dir() / kDiagnosticsFileName; }

  // Creates the logs folder on every call and writes in binary mode, so bytes such as a NUL or CR
  // LF reach the file unchanged; generation 0 is the newest log.
  void write_log(int generation, std::string_view bytes) const {
    fs::create_directories(logs_dir());
    std::ofstream(logs_dir() / log_file_name(generation), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  core::Status run() { return export_diagnostics(env_.lookup(), opener()); }

  // The target is recorded before the failure is decided, so opened_ also lists attempts that
  // fail.
  core::ExternalOpener opener() {
    return [this](std::string_view target) -> core::Status {
      opened_.emplace_back(target);
      if (opener_fails_) return core::fail_code("external_open_failed");
      return {};
    };
  }

  UserDirs dirs_;
  FakeEnv env_ = dirs_.env();
  std::vector<std::string> opened_;
  bool opener_fails_ = false;
};

// The expected text holds the version and channel of the build under test and linux as the host
// OS.
TEST_F(DiagnosticsExportTest, HeaderNamesVersionChannelAndTheHostOs) {
  EXPECT_EQ(diagnostics_header(),
            "V4 idavada diagnostics\nversion=0.1.0 channel=preview os=linux\n");
}

TEST_F(DiagnosticsExportTest, HoldsTheHeaderThenTheFourLogsOldestFirstByteForByte) {
  // The length 10 is given explicitly because the literal starts with a NUL, where a plain C
  // string would end.
  const std::string binary("\x00\xff\xfe line\r\n", 10);
  write_log(0, "newest\n");
  write_log(1, "one\n");
  write_log(2, binary);
  write_log(3, "oldest\n");
  ASSERT_TRUE(run());
  // Expected order is generation 3, 2, 1, 0, matching the countdown in export_contents.
  EXPECT_EQ(file_text(export_file()),
            diagnostics_header() + "oldest\n" + binary + "one\n" + "newest\n");
  // Exactly one open, of the data folder, not of the export file itself.
  EXPECT_EQ(opened_, std::vector<std::string>{data_dir().string()});
}

TEST_F(DiagnosticsExportTest, MissingLogsAreLeftOut) {
  write_log(0, "only the current one\n");
  ASSERT_TRUE(run());
  EXPECT_EQ(file_text(export_file()), diagnostics_header() + "only the current one\n");

  // With no logs folder at all, no log opens, and the run still succeeds with the header alone.
  fs::remove_all(logs_dir());
  ASSERT_TRUE(run());
  EXPECT_EQ(file_text(export_file()), diagnostics_header());
}

TEST_F(DiagnosticsExportTest, EachLogGivesAtMostItsLimit) {
  // The log is kLogFileLimit + 100 bytes with 'E' as the last byte kept, so a cut one byte early
  // or late changes the expected text.
  std::string big(kLogFileLimit + 100, 'b');
  big[kLogFileLimit - 1] = 'E';
  write_log(0, big);
  write_log(1, "older\n");
  ASSERT_TRUE(run());
  EXPECT_EQ(file_text(export_file()),
            diagnostics_header() + "older\n" + big.substr(0, kLogFileLimit));
}

// The second export is far shorter than the first; leftover 'x' bytes would show the old file
// overwritten in place without truncation.
TEST_F(DiagnosticsExportTest, ASecondExportReplacesTheFirst) {
  write_log(0, std::string(1000, 'x'));
  ASSERT_TRUE(run());
  write_log(0, "short\n");
  ASSERT_TRUE(run());
  EXPECT_EQ(file_text(export_file()), diagnostics_header() + "short\n");
}

TEST_F(DiagnosticsExportTest, TheExportIsPrivateInPrivateFolders) {
  // With umask 0, the 0600 and 0700 modes checked below come from the code, not from the umask.
  const j4::testing::ScopedUmask permissive(0);
  ASSERT_TRUE(run());
  EXPECT_EQ(j4::testing::mode_text(export_file()), "0600");
  EXPECT_EQ(j4::testing::mode_text(data_dir()), "0700");
  // One left readable by an older version is made private too.
  ::chmod(export_file().c_str(), 0644);
  // The rerun gives 0600 again because the export is a new file, not the chmod'ed one.
  ASSERT_TRUE(run());
  EXPECT_EQ(j4::testing::mode_text(export_file()), "0600");
}

TEST_F(DiagnosticsExportTest, AFolderThatDoesNotOpenFailsTheCompleteExport) {
  write_log(0, "log\n");
  // The opener fails only after writing, so the export stays complete although the run fails; an
  // empty opener fails the same way.
  opener_fails_ = true;
  EXPECT_FALSE(run());
  EXPECT_EQ(file_text(export_file()), diagnostics_header() + "log\n");
  EXPECT_FALSE(export_diagnostics(env_.lookup(), {}));
}

TEST_F(DiagnosticsExportTest, FailuresBeforeTheFolderOpens) {
  // The export's name taken by a folder; nothing written stays beside it.
  fs::create_directories(export_file());
  EXPECT_FALSE(run());
  // Only the folder holding the export's name is left in the data folder: no temporary file stays.
  EXPECT_EQ(std::distance(fs::directory_iterator(data_dir()), fs::directory_iterator()), 1);
  fs::remove_all(export_file());

  // No place for the data directory.
  EXPECT_FALSE(export_diagnostics(FakeEnv().lookup(), opener()));
  // FakeEnv with no variables yields no data folder, so the opener is never reached.
  EXPECT_TRUE(opened_.empty());
}

TEST_F(DiagnosticsExportTest, LogsThatAreNoRegularFilesAreLeftOutWithoutBlocking) {
  // A directory as generation 1 and a FIFO as generation 2: opening a FIFO with no writer for
  // reading would hang this test rather than fail it.
  fs::create_directories(logs_dir() / log_file_name(1));
  ASSERT_EQ(::mkfifo((logs_dir() / log_file_name(2)).c_str(), 0600), 0);
  write_log(0, "log\n");
  ASSERT_TRUE(run());
  EXPECT_EQ(file_text(export_file()), diagnostics_header() + "log\n");
}

TEST_F(DiagnosticsExportTest, LogsThatAreSymbolicLinksAreLeftOut) {
  // Links to a file outside the logs and to a log of the set itself.
  const fs::path elsewhere = dirs_.root.path() / "elsewhere.txt";
  std::ofstream(elsewhere) << "not a log\n";
  write_log(0, "log\n");
  fs::create_directories(logs_dir());
  fs::create_symlink(elsewhere, logs_dir() / log_file_name(2));
  // The relative target resolves inside the logs folder to the real newest log; it is still left
  // out, so "log\n" appears once.
  fs::create_symlink(log_file_name(0), logs_dir() / log_file_name(1));
  ASSERT_TRUE(run());
  EXPECT_EQ(file_text(export_file()), diagnostics_header() + "log\n");
}

TEST_F(DiagnosticsExportTest, LogsWithAnotherHardLinkAreLeftOut) {
  const fs::path elsewhere = dirs_.root.path() / "elsewhere.txt";
  std::ofstream(elsewhere) << "not a log\n";
  write_log(0, "log\n");
  // The log has two names, so its link count is 2.
  fs::create_hard_link(elsewhere, logs_dir() / log_file_name(2));
  ASSERT_TRUE(run());
  EXPECT_EQ(file_text(export_file()), diagnostics_header() + "log\n");
}

// Root's run in a user's folder finds the user's files there, any of which
// may be a copy of what the user wants root to send.
TEST_F(DiagnosticsExportTest, LogsOfAnotherUserAreLeftOut) {
  write_log(0, "log\n");
  write_log(1, "theirs\n");
  // Giving a file away needs root; otherwise the test is skipped.
  if (!j4::testing::give_to_another_user(logs_dir() / log_file_name(1))) {
    GTEST_SKIP() << "only root can give a file to another user";
  }
  ASSERT_TRUE(run());
  EXPECT_EQ(file_text(export_file()), diagnostics_header() + "log\n");
}

// Whatever has the export's name is replaced, never opened: a FIFO would block
// the UI thread, a link would have another file overwritten.
TEST_F(DiagnosticsExportTest, WhatHasTheExportsNameIsReplacedAndItsOtherFileKept) {
  const fs::path other = dirs_.root.path() / "other.txt";
  // Each case names the kind of entry and makes it at the export's path.
  const struct {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(export_file().c_str(), 0644), 0); }},
      {"a hard link", [&] { fs::create_hard_link(other, export_file()); }},
      {"a symbolic link", [&] { fs::create_symlink(other, export_file()); }},
  };
  write_log(0, "log\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pass restores the other file's contents and 0644 mode, then clears the export's name
    // before making the case's entry.
    std::ofstream(other) << "another file\n";
    ASSERT_EQ(::chmod(other.c_str(), 0644), 0);
    fs::remove(export_file());
    c.make();
    // A reader, so that a writer opening the FIFO would not wait for one: the
    // check below then fails where the test would otherwise hang.
    core::UniqueFd reader(::open(export_file().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));

    ASSERT_TRUE(run());
    // Reading a FIFO left in place would wait for a writer.
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(export_file())));
    // A link count of 1 shows a new file took the name, not the hard-linked other file.
    EXPECT_EQ(fs::hard_link_count(export_file()), 1u);
    EXPECT_EQ(file_text(export_file()), diagnostics_header() + "log\n");
    EXPECT_EQ(j4::testing::mode_text(export_file()), "0600");
    // The other file keeps its text and its 0644 mode: the export neither wrote through a link nor
    // changed its mode.
    EXPECT_EQ(file_text(other), "another file\n");
    EXPECT_EQ(j4::testing::mode_text(other), "0644");
  }
}

// Opens the logs folder exactly once and creates it 0700; a failing opener, an empty opener and an
// environment without folders each fail.
TEST_F(DiagnosticsExportTest, OpeningTheLogsFolderCreatesItPrivate) {
  const j4::testing::ScopedUmask permissive(0);
  ASSERT_TRUE(open_logs_folder(env_.lookup(), opener()));
  EXPECT_EQ(opened_, std::vector<std::string>{logs_dir().string()});
  EXPECT_EQ(j4::testing::mode_text(logs_dir()), "0700");
  opener_fails_ = true;
  EXPECT_FALSE(open_logs_folder(env_.lookup(), opener()));
  EXPECT_FALSE(open_logs_folder(env_.lookup(), {}));
  EXPECT_FALSE(open_logs_folder(FakeEnv().lookup(), opener()));
}

}  // namespace
}  // namespace j4::app
