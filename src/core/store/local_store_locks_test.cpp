// The POSIX locks that SQLite's connections take on the database file belong
// to the process and the file: closing any descriptor of the file drops all of
// them. These tests hold the stores open the way the program's threads do and
// look at the file from another process.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/store/local_store.hpp"
#include "core/store/store_test_support.hpp"
#include "core/util/unique_fd.hpp"

namespace j4::core::store {
namespace {

using testing::must_exec;
using testing::query_text;
using testing::TempDir;

// Whether a process other than this one could take a write lock on the whole
// of `path` now; false while a lock of this process forbids it. The check runs
// in a forked child, whose descriptor and locks are its own.
bool another_process_could_write_lock(const std::filesystem::path& path) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) ::_exit(2);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_GETLK, &lock) != 0) ::_exit(3);
    ::_exit(lock.l_type == F_UNLCK ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    ADD_FAILURE() << "the lock check did not run";
    return true;
  }
  EXPECT_LE(WEXITSTATUS(status), 1) << "the lock check failed with " << WEXITSTATUS(status);
  return WEXITSTATUS(status) == 0;
}

std::string insert_titled(std::string_view title) {
  return "INSERT INTO tracked_notifications (source_app, app_label, title, text, category, "
         "posted_at_ms, forward_status) VALUES ('app', 'App', '" +
         std::string(title) + "', 'text', 'other', 1, 'pending')";
}

// The standard output of the sqlite3 command-line tool run once on `file`.
std::string outside_reader(const std::filesystem::path& file, const std::string& sql) {
  const std::string line = "sqlite3 '" + file.string() + "' '" + sql + "' 2>&1";
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return "<popen failed>";
  std::string out;
  char buffer[256];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  if (::pclose(pipe) != 0) out += "<failed>";
  return out;
}

class LocalStoreLocksTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::filesystem::path file_ = dir_.path() / "notifications.sqlite3";
};

TEST_F(LocalStoreLocksTest, OpeningAnotherStoreKeepsTheLocksOfTheOpenOnes) {
  auto reader = open_local_store(file_);
  ASSERT_TRUE(reader) << reader.error().display();
  must_exec(reader->connection(), "BEGIN");
  EXPECT_EQ(
      query_text(reader->connection(), "SELECT CAST(count(*) AS TEXT) FROM tracked_notifications"),
      "0");
  ASSERT_FALSE(another_process_could_write_lock(file_)) << "an open store holds no lock";

  // As each of the program's threads opens its own store.
  auto second = open_local_store(file_);
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_FALSE(another_process_could_write_lock(file_));
  must_exec(reader->connection(), "COMMIT");
  EXPECT_FALSE(another_process_could_write_lock(file_));
}

// A process with two stores open commits a row, an outside reader runs once,
// the process commits a second row and is killed: both rows are in the file.
TEST_F(LocalStoreLocksTest, ARowCommittedAfterAnOutsideReaderSurvivesAKilledProcess) {
  ASSERT_TRUE(open_local_store(file_));  // the schema; closed again before the fork
  int to_child[2];
  int from_child[2];
  ASSERT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(from_child, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(to_child[1]);
    ::close(from_child[0]);
    auto first = open_local_store(file_);
    auto second = open_local_store(file_);
    if (!first || !second || !first->connection().exec(insert_titled("first"))) ::_exit(2);
    char go = 0;
    if (::write(from_child[1], "1", 1) != 1 || ::read(to_child[0], &go, 1) != 1) ::_exit(3);
    if (!second->connection().exec(insert_titled("second"))) ::_exit(4);
    if (::write(from_child[1], "2", 1) != 1) ::_exit(5);
    (void)::read(to_child[0], &go, 1);  // held open until killed
    ::_exit(6);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  const UniqueFd to(to_child[1]);
  const UniqueFd from(from_child[0]);
  char step = 0;
  bool committed = ::read(from.get(), &step, 1) == 1 && step == '1';
  EXPECT_TRUE(committed) << "the first row was not committed";
  if (committed) {
    EXPECT_EQ(outside_reader(file_, "SELECT count(*) FROM tracked_notifications"), "1\n");
    committed = ::write(to.get(), "g", 1) == 1 && ::read(from.get(), &step, 1) == 1 && step == '2';
    EXPECT_TRUE(committed) << "the second row was not committed";
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(committed);

  auto after = open_local_store(file_);
  ASSERT_TRUE(after) << after.error().display();
  EXPECT_EQ(query_text(after->connection(),
                       "SELECT group_concat(title, ',') FROM (SELECT title FROM "
                       "tracked_notifications ORDER BY id)"),
            "first,second");
}

}  // namespace
}  // namespace j4::core::store
