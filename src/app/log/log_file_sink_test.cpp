#include "app/log/log_file_sink.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/log/log_file_format.hpp"
#include "app/log/log_test_files.hpp"
#include "core/util/unique_fd.hpp"
#include "testing/file_modes.hpp"

namespace j4::app {
namespace {

using j4::testing::mode_text;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr std::int64_t kNowMs = 1'700'000'000'123;  // lines start with "1700000000 "

// The real file system, with chosen operations made to fail.
class FlakyFileSystem final : public LogFileSystem {
 public:
  bool fail_open = false;
  std::set<std::string> fail_rename_from;  // file names
  // Runs after each rename that succeeded, with its source.
  std::function<void(const std::filesystem::path& from)> after_rename;

  std::optional<OpenedLogFile> open_append(const std::filesystem::path& path) override {
    if (fail_open) return std::nullopt;
    return real().open_append(path);
  }
  std::size_t write(int fd, std::string_view bytes) override { return real().write(fd, bytes); }
  void close(int fd) override { real().close(fd); }
  bool exists(const std::filesystem::path& path) override { return real().exists(path); }
  bool rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (fail_rename_from.contains(from.filename().string())) return false;
    if (!real().rename(from, to)) return false;
    if (after_rename) after_rename(from);
    return true;
  }
  void remove(const std::filesystem::path& path) override { real().remove(path); }

 private:
  static LogFileSystem& real() { return posix_log_file_system(); }
};

// A payload that makes an INFO line of exactly `bytes` bytes at kNowMs.
std::string payload_for_line_of(std::size_t bytes) {
  const std::size_t overhead = std::string("1700000000 INFO \n").size();
  return std::string(bytes - overhead, 'p');
}

class LogFileSinkTest : public ::testing::Test {
 protected:
  std::filesystem::path file(int generation) const {
    return dir.path() / log_file_name(generation);
  }
  std::optional<std::string> contents(int generation) const { return read_file(file(generation)); }
  // Fills the older generations with recognisable contents.
  void seed(std::string_view current, std::vector<std::string_view> older) {
    write_file(file(0), current);
    for (std::size_t i = 0; i < older.size(); ++i) write_file(file(int(i) + 1), older[i]);
  }
  std::unique_ptr<LogFileSink> open_sink() {
    auto sink = LogFileSink::open(dir.path(), fs, clock);
    EXPECT_NE(sink, nullptr);
    return sink;
  }

  TempDir dir;
  FlakyFileSystem fs;
  core::ManualClock clock{kNowMs};
};

TEST_F(LogFileSinkTest, CreatesTheDirectoryAndAppendsExactLines) {
  auto nested = dir.path() / "a" / "logs";
  auto sink = LogFileSink::open(nested, fs, clock);
  ASSERT_NE(sink, nullptr);
  sink->write(log::Level::Info, "app_started version=0.1.0+preview182");
  clock.advance_ms(2'000);
  sink->write(log::Level::Warn, "j4_workspace_suite::app runtime_event");
  EXPECT_EQ(read_file(nested / "desktop.log"),
            "1700000000 INFO app_started version=0.1.0+preview182\n"
            "1700000002 WARN j4_workspace_suite::app runtime_event\n");
}

TEST_F(LogFileSinkTest, CreatesItsDirectoriesAndFilesForTheUserAlone) {
  // The most permissive umask, so that only the modes the sink asks for count.
  const j4::testing::ScopedUmask permissive(0);
  const auto existing = dir.path() / "existing";
  ASSERT_EQ(::mkdir(existing.c_str(), 0755), 0);
  const auto logs = existing / "data" / "logs";
  auto sink = LogFileSink::open(logs, fs, clock);
  ASSERT_NE(sink, nullptr);
  sink->write(log::Level::Info, payload_for_line_of(kLogFileLimit));
  sink->write(log::Level::Info, "after the rotation");
  ASSERT_EQ(read_file(logs / log_file_name(0)), "1700000000 INFO after the rotation\n");
  EXPECT_EQ(mode_text(existing), "0755");  // left as the user had it
  EXPECT_EQ(mode_text(existing / "data"), "0700");
  EXPECT_EQ(mode_text(logs), "0700");
  EXPECT_EQ(mode_text(logs / log_file_name(0)), "0600");
  EXPECT_EQ(mode_text(logs / log_file_name(1)), "0600");
}

TEST_F(LogFileSinkTest, AppendsToWhatTheFileAlreadyHolds) {
  seed("earlier\n", {});
  open_sink()->write(log::Level::Error, "startup_failed");
  EXPECT_EQ(contents(0), "earlier\n1700000000 ERROR startup_failed\n");
}

TEST_F(LogFileSinkTest, FillsTheFileToTheLimitThenRotatesEveryGeneration) {
  const std::string base(262'100, 'x');
  seed(base, {"one\n", "two\n", "three\n"});
  auto sink = open_sink();

  const std::string fits = payload_for_line_of(44);
  sink->write(log::Level::Info, fits);
  EXPECT_EQ(contents(0)->size(), kLogFileLimit);
  EXPECT_EQ(contents(1), "one\n");

  const std::string rotates = payload_for_line_of(45);
  sink->write(log::Level::Info, rotates);
  EXPECT_EQ(contents(0), "1700000000 INFO " + rotates + "\n");
  EXPECT_EQ(contents(1), base + "1700000000 INFO " + fits + "\n");
  EXPECT_EQ(contents(2), "one\n");
  EXPECT_EQ(contents(3), "two\n");
  EXPECT_FALSE(contents(4));

  // The size starts again from the new file: the next small line is appended.
  sink->write(log::Level::Info, "next");
  EXPECT_EQ(contents(0), "1700000000 INFO " + rotates + "\n1700000000 INFO next\n");
}

TEST_F(LogFileSinkTest, RotatesWithOnlyTheCurrentFilePresent) {
  seed(std::string(kLogFileLimit, 'x'), {});
  open_sink()->write(log::Level::Info, "a");
  EXPECT_EQ(contents(0), "1700000000 INFO a\n");
  EXPECT_EQ(contents(1), std::string(kLogFileLimit, 'x'));
  EXPECT_FALSE(contents(2));
  EXPECT_FALSE(contents(3));
}

TEST_F(LogFileSinkTest, KeepsALineLongerThanTheLimitAloneInItsFile) {
  seed("small\n", {});
  auto sink = open_sink();
  const std::string huge = payload_for_line_of(kLogFileLimit + 10);
  sink->write(log::Level::Info, huge);
  EXPECT_EQ(contents(1), "small\n");
  EXPECT_EQ(contents(0)->size(), kLogFileLimit + 10);
  sink->write(log::Level::Info, "after");
  EXPECT_EQ(contents(0), "1700000000 INFO after\n");
  EXPECT_EQ(contents(2), "small\n");
}

TEST_F(LogFileSinkTest, AFailedReopenLosesLinesButNeverOlderFiles) {
  seed(std::string(kLogFileLimit, 'x'), {"one\n", "two\n", "three\n"});
  auto sink = open_sink();

  fs.fail_open = true;
  sink->write(log::Level::Info, "lost in rotation");
  // The rotation moved the files, then could not open a new current file.
  EXPECT_FALSE(contents(0));
  EXPECT_EQ(contents(1), std::string(kLogFileLimit, 'x'));
  EXPECT_EQ(contents(2), "one\n");
  EXPECT_EQ(contents(3), "two\n");

  // A line that would still fit the old size is dropped while the file is closed;
  // lines that would not fit retry only the reopening.
  sink->write(log::Level::Info, "");
  sink->write(log::Level::Info, payload_for_line_of(100));
  sink->write(log::Level::Info, payload_for_line_of(100));
  EXPECT_EQ(contents(1), std::string(kLogFileLimit, 'x'));
  EXPECT_EQ(contents(2), "one\n");
  EXPECT_EQ(contents(3), "two\n");

  fs.fail_open = false;
  sink->write(log::Level::Info, payload_for_line_of(100));
  EXPECT_EQ(contents(0), "1700000000 INFO " + payload_for_line_of(100) + "\n");
  EXPECT_EQ(contents(1), std::string(kLogFileLimit, 'x'));
  EXPECT_EQ(contents(2), "one\n");
  EXPECT_EQ(contents(3), "two\n");
}

TEST_F(LogFileSinkTest, AFailedRenameEndsTheRotationAndRetriesNeverDropOlderFiles) {
  seed(std::string(kLogFileLimit, 'x'), {"one\n", "two\n"});
  auto sink = open_sink();

  fs.fail_rename_from = {"desktop.1.log"};
  sink->write(log::Level::Info, "lost");
  // desktop.2.log moved up before the failure; the current file stays closed.
  EXPECT_EQ(contents(0), std::string(kLogFileLimit, 'x'));
  EXPECT_EQ(contents(1), "one\n");
  EXPECT_FALSE(contents(2));
  EXPECT_EQ(contents(3), "two\n");

  // Each retry fails the same way and must not delete desktop.3.log again.
  sink->write(log::Level::Info, "lost too");
  sink->write(log::Level::Info, "and this");
  EXPECT_EQ(contents(0), std::string(kLogFileLimit, 'x'));
  EXPECT_EQ(contents(1), "one\n");
  EXPECT_EQ(contents(3), "two\n");

  fs.fail_rename_from.clear();
  sink->write(log::Level::Info, "kept");
  EXPECT_EQ(contents(0), "1700000000 INFO kept\n");
  EXPECT_EQ(contents(1), std::string(kLogFileLimit, 'x'));
  EXPECT_EQ(contents(2), "one\n");
  EXPECT_EQ(contents(3), "two\n");
}

TEST_F(LogFileSinkTest, IsAbsentWhenTheFileCannotBeOpened) {
  fs.fail_open = true;
  EXPECT_EQ(LogFileSink::open(dir.path(), fs, clock), nullptr);
  // A directory path that is a regular file cannot be created.
  write_file(dir.path() / "plain", "");
  fs.fail_open = false;
  EXPECT_EQ(LogFileSink::open(dir.path() / "plain" / "logs", fs, clock), nullptr);
}

// What stands in place of "desktop.log" and is no file of this user's alone
// is left as it is, and the program runs without a file log: a link is not
// followed (its target would take the log's lines, whoever's file it is), a
// FIFO is not waited on, a second name is not written through.
TEST_F(LogFileSinkTest, WhatIsNoPlainFileOfThisUserInPlaceOfTheLogIsLeftAlone) {
  const auto outside = dir.path() / "outside.txt";
  write_file(outside, "another file\n");
  ::chmod(outside.c_str(), 0600);
  const struct {
    const char* name;
    std::function<bool(const std::filesystem::path&)> make;  // false: cannot be made here
  } cases[] = {
      {"a link to a file",
       [&](const auto& path) {
         std::filesystem::create_symlink(outside, path);
         return true;
       }},
      {"a dangling link",
       [&](const auto& path) {
         std::filesystem::create_symlink(dir.path() / "nowhere", path);
         return true;
       }},
      {"a FIFO", [](const auto& path) { return ::mkfifo(path.c_str(), 0600) == 0; }},
      {"a second link to a file",
       [&](const auto& path) {
         std::filesystem::create_hard_link(outside, path);
         return true;
       }},
      {"another user's file",
       [](const auto& path) {
         write_file(path, "theirs\n");
         return j4::testing::give_to_another_user(path);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto logs = dir.path() / c.name;
    std::filesystem::create_directories(logs);
    const auto path = logs / log_file_name(0);
    if (!c.make(path)) continue;
    // A reader, so that an open that waited for one would not wait here: the
    // check below then fails where the test would otherwise hang.
    core::UniqueFd reader(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    EXPECT_EQ(LogFileSink::open(logs, fs, clock), nullptr);
  }
  EXPECT_EQ(read_file(outside), "another file\n");
  EXPECT_EQ(mode_text(outside), "0600");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.path() / "nowhere")));
}

// The rotation opens a new "desktop.log" as the first one was opened: a link
// that took the name meanwhile leaves the file closed, its target untouched.
TEST_F(LogFileSinkTest, TheRotationDoesNotFollowALinkInPlaceOfTheNewFile) {
  const auto outside = dir.path() / "outside.txt";
  write_file(outside, "another file\n");
  seed(std::string(kLogFileLimit, 'x'), {});
  auto sink = open_sink();
  fs.after_rename = [&](const std::filesystem::path& from) {
    if (from == file(0)) std::filesystem::create_symlink(outside, file(0));
  };
  sink->write(log::Level::Info, "rotates");
  EXPECT_EQ(read_file(outside), "another file\n");
  EXPECT_EQ(contents(1), std::string(kLogFileLimit, 'x'));
}

TEST_F(LogFileSinkTest, LinesFromManyThreadsNeverInterleaveAndRotateOnce) {
  // 8 threads x 200 lines of 100 bytes: 160,000 bytes on top of 200,000.
  seed(std::string(200'000, 'x'), {});
  auto sink = open_sink();
  const std::string payload = payload_for_line_of(100);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) sink->write(log::Level::Info, payload);
    });
  }
  for (auto& thread : threads) thread.join();

  const std::string line = "1700000000 INFO " + payload + "\n";
  std::string lines_in_1 = contents(1)->substr(200'000);
  std::string lines_in_0 = *contents(0);
  EXPECT_FALSE(contents(2));  // exactly one rotation
  EXPECT_EQ(lines_in_0.size() + lines_in_1.size(), 1600 * line.size());
  EXPECT_EQ(lines_in_1.size() % line.size(), 0u);
  for (const std::string* part : {&lines_in_0, &lines_in_1}) {
    for (std::size_t at = 0; at < part->size(); at += line.size()) {
      ASSERT_EQ(part->compare(at, line.size(), line), 0) << "at " << at;
    }
  }
}

}  // namespace
}  // namespace j4::app
