// Tests of the socket-level fakes and the small helpers.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "testing/bound_by_file_modes.hpp"
#include "testing/child_process.hpp"
#include "testing/loopback_ports.hpp"
#include "testing/recording_proxy.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"

namespace j4::testing {
namespace {

using namespace std::chrono_literals;

// Also checks that write_file creates the missing sub folder and that two live TempDirs get
// different paths.
TEST(TempDir, IsRemovedWithItsContents) {
  std::filesystem::path kept;
  {
    TempDir dir;
    kept = dir.path();
    EXPECT_TRUE(std::filesystem::is_directory(kept));
    const auto file = dir.write_file("sub/note.txt", "hello");
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "hello");
    TempDir other;
    EXPECT_NE(other.path(), kept);
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(TempDir, MovedDirectoryIsRemovedOnce) {
  std::filesystem::path kept;
  {
    TempDir first;
    kept = first.path();
    TempDir second = std::move(first);
    // A moved-from TempDir has an empty path, so only `second` removes the folder, at the end of
    // the block.
    EXPECT_TRUE(first.path().empty());
    EXPECT_TRUE(std::filesystem::exists(kept));
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

// A file that opens but cannot be read (a folder here; a /proc file of a task
// that ends between the open and the read) reads as empty, never as a throw.
TEST(FileText, IsTheWholeFileOrEmptyWhenItCannotBeRead) {
  TempDir dir;
  EXPECT_EQ(file_text(dir.write_file("note.txt", "a\nb")), "a\nb");
  // A missing file also reads as empty.
  EXPECT_EQ(file_text(dir.path() / "missing"), "");
  EXPECT_EQ(file_text(dir.path()), "");
}

TEST(ScopedEnv, RestoresSetAndUnsetVariables) {
  ::setenv("J4_TEST_KEPT", "before", 1);
  ::unsetenv("J4_TEST_NEW");
  {
    ScopedEnv env;
    // Setting the same name twice and unsetting a variable that existed before are both undone
    // back to the state before the first change.
    env.set("J4_TEST_NEW", "x").unset("J4_TEST_KEPT").set("J4_TEST_NEW", "y");
    EXPECT_STREQ(::getenv("J4_TEST_NEW"), "y");
    EXPECT_EQ(::getenv("J4_TEST_KEPT"), nullptr);
  }
  EXPECT_EQ(::getenv("J4_TEST_NEW"), nullptr);
  EXPECT_STREQ(::getenv("J4_TEST_KEPT"), "before");
  ::unsetenv("J4_TEST_KEPT");
}

// Sends `request`, then reads until the peer closes or recv fails; a failed connect or write gives
// the text "connect failed" instead.
std::string exchange(int port, std::string_view request) {
  Fd fd = connect_to("127.0.0.1", port);
  if (!fd.valid() || !write_all(fd.get(), request)) return "connect failed";
  std::string reply;
  char buffer[1024];
  ssize_t got = 0;
  while ((got = ::recv(fd.get(), buffer, sizeof buffer, 0)) > 0) {
    reply.append(buffer, static_cast<std::size_t>(got));
  }
  return reply;
}

TEST(RecordingProxy, CarriesOnlyLoopbackTargets) {
  RecordingProxy proxy;
  // Each target is either off loopback or not http, including a host name that only begins with
  // 127. Each gets a 502 answer, yet is still recorded.
  for (const char* target : {"http://example.com/", "http://10.0.0.1:80/", "http://127.evil.test/",
                             "ftp://127.0.0.1/"}) {
    const std::string reply =
        exchange(proxy.port(), "GET " + std::string(target) + " HTTP/1.1\r\nHost: x\r\n\r\n");
    // rfind from position 0 checks that the reply begins with the 502 status line.
    EXPECT_EQ(reply.rfind("HTTP/1.1 502", 0), 0u) << target;
  }
  // A CONNECT is refused the same way and is recorded as host:port.
  const std::string tunnel = exchange(proxy.port(), "CONNECT example.com:443 HTTP/1.1\r\n\r\n");
  EXPECT_EQ(tunnel.rfind("HTTP/1.1 502", 0), 0u);
  EXPECT_EQ(proxy.targets(), (std::vector<std::string>{"http://example.com/", "http://10.0.0.1:80/",
                                                       "http://127.evil.test/", "ftp://127.0.0.1/",
                                                       "example.com:443"}));
}

TEST(BoundByFileModes, AReadOnlyFileCannotBeOpenedForWriting) {
  TempDir dir;
  const auto file = dir.write_file("read-only", "x");
  ASSERT_EQ(::chmod(file.c_str(), 0400), 0);
  int fd = -2;
  int error = 0;
  run_bound_by_file_modes([&] {
    fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    // errno is captured inside the callable, right after open, before anything else can change it.
    error = errno;
  });
  // Closed in case open did succeed, so a failing test does not leak the descriptor.
  if (fd >= 0) ::close(fd);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(error, EACCES);
}

TEST(LoopbackPorts, RefusedPortRefuses) {
  RefusedPort refused;
  EXPECT_GT(refused.port(), 0);
  // A connection to the refused port must not succeed.
  EXPECT_FALSE(connect_to("127.0.0.1", refused.port()).valid());
}

TEST(LoopbackPorts, RawServerAnswersWithItsBytes) {
  RawResponseServer raw("HTTP/1.1 299 Odd\r\n\r\n");
  EXPECT_EQ(exchange(raw.port(), "GET / HTTP/1.1\r\n\r\n"), "HTTP/1.1 299 Odd\r\n\r\n");
  // The one exchange must show up as exactly one accepted connection.
  EXPECT_EQ(raw.accepted(), 1u);
}

TEST(LoopbackPorts, RawServerCanEndWithAReset) {
  RawResponseServer raw("HTTP/1.1 200 OK\r\n", RawEnding::Reset);
  Fd fd = connect_to("127.0.0.1", raw.port());
  ASSERT_TRUE(fd.valid());
  ASSERT_TRUE(write_all(fd.get(), "GET / HTTP/1.1\r\n\r\n"));
  char buffer[1024];
  ssize_t got = 0;
  // Reads until recv stops; a reset ending shows as -1 with ECONNRESET rather than an orderly 0.
  while ((got = ::recv(fd.get(), buffer, sizeof buffer, 0)) > 0) {
  }
  EXPECT_EQ(got, -1);
  EXPECT_EQ(errno, ECONNRESET);
}

}  // namespace
}  // namespace j4::testing
