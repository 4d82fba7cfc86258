// The built console program run as a process: from a prepared fixture drive
// under a private X server, without a display, and what the build ships.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/console_test_support.hpp"
#include "portable/portable_text.hpp"
#include "testing/child_process.hpp"
#include "testing/exported_symbols.hpp"
#include "testing/gl_driver_pin.hpp"
#include "testing/hang_bound.hpp"
#include "testing/portable_service_fake.hpp"
#include "testing/presence_service_fake.hpp"
#include "testing/private_xvfb.hpp"
#include "testing/temp_dir.hpp"

#ifndef J4_CONSOLE_EXECUTABLE
#error "J4_CONSOLE_EXECUTABLE must name the built console program"
#endif
#ifndef J4_BUNDLED_CONSOLE
#error "J4_BUNDLED_CONSOLE must name the copy beside the desktop program"
#endif

namespace j4::console {
namespace {

namespace fs = std::filesystem;
using j4::testing::ChildProcess;
using j4::testing::Environment;
using j4::testing::file_text;
using j4::testing::run_to_end;

using testing::kHostId;

class ConsoleProcessTest : public ::testing::Test {
 protected:
  ConsoleProcessTest() {
    fs::create_directories(scratch());
    fs::create_directories(home());
    service.add_host(kHostId, "j4p_desk-1_" + std::string(43, 'h'));
    const auto peer = service.add_console(kHostId, "Travel console", "ed25519:unused");
    config = testing::sample_config(service.base_url());
    config.peer_id = peer.peer_id;
    config.token = peer.token;
  }

  fs::path scratch() const { return dir.path() / "scratch"; }
  fs::path home() const { return dir.path() / "home"; }
  fs::path program() const { return drive.folder() / "J4 Console.exe"; }

  // The console program and its configuration on the fixture drive.
  void prepare_drive(bool with_config = true) {
    fs::create_directories(drive.folder());
    fs::copy_file(J4_CONSOLE_EXECUTABLE, program());
    fs::permissions(program(), fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
    if (with_config) drive.write(portable::write_console_config(config));
  }

  // Everything the program gets: the fixture drive tree, English texts, a
  // home of its own, and a leak check of its own allocations at its end.
  Environment program_env() const {
    Environment env = j4::testing::inherited_environment();
    env["HOME"] = home().string();
    env["LANG"] = "en_US.UTF-8";
    env[portable::kDriveRootVariable] = drive.fixture.root().string();
    j4::testing::keep_gl_driver_loaded(env);
    return env;
  }

  j4::testing::TempDir dir;
  j4::testing::PortableServiceFake service;
  portable::ConsoleConfig config;
  testing::PreparedDrive drive;
};

TEST_F(ConsoleProcessTest, WithoutADisplayItWritesTheErrorAndExitsWithOne) {
  prepare_drive();
  Environment env = program_env();
  env.erase("DISPLAY");
  env.erase("WAYLAND_DISPLAY");
  const auto result = run_to_end({program().string()}, env, scratch());
  EXPECT_EQ(result.exit_code, 1);
  // (The toolkit may complain before.)
  EXPECT_TRUE(result.err.ends_with("Error: window_unavailable\n")) << result.err;
  EXPECT_TRUE(service.calls().empty());
}

// The build ships the console beside the desktop under its drive name, and
// the console needs nothing of the desktop's own libraries to run elsewhere.
TEST(ConsoleBuild, TheBundledCopyIsTheConsoleAndItLinksNoDatabaseNorKeyring) {
  EXPECT_EQ(file_text(J4_BUNDLED_CONSOLE), file_text(J4_CONSOLE_EXECUTABLE));
  j4::testing::TempDir scratch;
  const auto dynamic = run_to_end({"readelf", "--dynamic", J4_CONSOLE_EXECUTABLE},
                                  j4::testing::inherited_environment(), scratch.path());
  ASSERT_EQ(dynamic.exit_code, 0) << dynamic.err;
  EXPECT_NE(dynamic.out.find("(NEEDED)"), std::string::npos);
  for (const char* absent : {"(RPATH)", "(RUNPATH)", "libsqlite3", "libsecret"}) {
    EXPECT_EQ(dynamic.out.find(absent), std::string::npos) << absent << "\n" << dynamic.out;
  }
}

// As the desktop's (DesktopBuild.TheProgramExportsNoGnutlsName).
TEST(ConsoleBuild, TheConsoleExportsNoGnutlsName) {
  EXPECT_EQ(j4::testing::exported_symbols(J4_CONSOLE_EXECUTABLE, "gnutls_"),
            std::vector<std::string>{});
}

// Under an X server of its own, so that no other window's events reach it.
class ConsoleWindowTest : public ConsoleProcessTest {
 protected:
  Environment display_env() const {
    Environment env = xvfb_.on_display(program_env());
    // The presence check reads the lock from this bus, the idle time from
    // the X server.
    session_bus_.serve(env);
    return env;
  }

  std::optional<ChildProcess> start_program() {
    return ChildProcess::start({program().string()}, display_env(), scratch() / "program.out",
                               scratch() / "program.err");
  }

  std::string wait_for_console_window(ChildProcess& program) {
    return xvfb_.wait_for_window(
        {"--onlyvisible", "--name",
         "^" +
             std::string(portable::portable_text(portable::PortableText::ConsoleTitle,
                                                 portable::PortableLanguage::EnUs)) +
             "$"},
        [&] { return program.running(); });
  }

  // Takes screenshots until one shows more than the black root window.
  void expect_drawn() {
    const fs::path shot = j4::testing::screenshot_path("console-smoke.png");
    const double spread = xvfb_.wait_until_drawn(shot);
    EXPECT_GE(spread, 0.01) << "the window never drew anything";
    std::cout << "screenshot: " << shot.string() << "\n";
  }

  j4::testing::PrivateXvfb xvfb_;
  j4::testing::UnlockedSessionBus session_bus_;
};

TEST_F(ConsoleWindowTest, FromAPreparedDriveItRunsFromMemoryPollsAndEndsCleanly) {
  prepare_drive();
  auto console = start_program();
  ASSERT_TRUE(console);
  ASSERT_FALSE(wait_for_console_window(*console).empty()) << file_text(scratch() / "program.err");
  expect_drawn();

  // The worker runs: it polls the service with its own credential.
  ASSERT_TRUE(service.wait_for_calls("poll", 1, std::chrono::seconds(60)))
      << file_text(scratch() / "program.err");
  const auto polls = service.calls("poll");
  EXPECT_EQ(polls[0].peer_id, config.peer_id);
  EXPECT_EQ(polls[0].token, config.token);

  // It runs from a copy in memory: the file on the drive is not in use (it
  // could not be opened for writing while executed) and may go away.
  const std::string running =
      fs::read_symlink(fs::path("/proc") / std::to_string(console->pid()) / "exe").string();
  EXPECT_TRUE(running.starts_with("/memfd:")) << running;
  // It holds its key: a crash must not write it to a core file, in the copy
  // as in the first run, and nothing it runs may raise the limit again.
  EXPECT_EQ(j4::testing::core_file_limits(console->pid()), "0 0");
  const int written = ::open(program().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  EXPECT_GE(written, 0) << std::strerror(errno);
  if (written >= 0) ::close(written);
  fs::remove(program());
  EXPECT_TRUE(console->running());

  console->signal(SIGTERM);
  EXPECT_EQ(console->wait(), 0) << file_text(scratch() / "program.err");
}

// `argv` in a user and PID namespace of its own, in which vm.memfd_noexec is
// raised to `level` (a namespace's own setting, which needs no privilege).
// The namespace sees its own /proc, where the leak check finds the threads
// to stop while it looks.
std::vector<std::string> with_memfd_noexec(int level, std::vector<std::string> argv) {
  const std::string script =
      "echo " + std::to_string(level) + " > /proc/sys/vm/memfd_noexec && \"$0\" \"$@\"";
  std::vector<std::string> out{"unshare", "--user",       "--map-root-user", "--pid",
                               "--fork",  "--mount-proc", "--kill-child",    "sh",
                               "-c",      script};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

// The first child of `pid`, once it has one (nothing after the hang bound).
std::optional<pid_t> first_child(pid_t pid) {
  const std::string id = std::to_string(pid);
  const auto deadline = std::chrono::steady_clock::now() + j4::testing::kHangBound;
  while (std::chrono::steady_clock::now() < deadline) {
    std::istringstream children(file_text("/proc/" + id + "/task/" + id + "/children"));
    pid_t child = 0;
    if (children >> child) return child;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

// Where memory files cannot be executed unless made so (vm.memfd_noexec 1),
// the console asks for that and still runs from memory; where none may be
// executed (2), it says why on its error stream and runs from the drive.
TEST_F(ConsoleWindowTest, WhereMemoryFilesAreNotExecutableByDefaultItAsksForThat) {
  prepare_drive();
  const auto probe = run_to_end(with_memfd_noexec(2, {"true"}), program_env(), scratch());
  if (probe.exit_code != 0) {
    GTEST_SKIP() << "this machine gives no user namespace with vm.memfd_noexec: " << probe.err;
  }
  struct Case {
    int level;
    bool from_memory;
  };
  for (const Case c : {Case{1, true}, Case{2, false}}) {
    const fs::path err = scratch() / ("noexec-" + std::to_string(c.level) + ".err");
    auto wrapper = ChildProcess::start(with_memfd_noexec(c.level, {program().string()}),
                                       display_env(), scratch() / "noexec.out", err);
    ASSERT_TRUE(wrapper);
    ASSERT_FALSE(wait_for_console_window(*wrapper).empty()) << file_text(err);
    // unshare, then the shell that set the level, then the console.
    const auto shell = first_child(wrapper->pid());
    ASSERT_TRUE(shell);
    const auto console = first_child(*shell);
    ASSERT_TRUE(console);
    const std::string running =
        fs::read_symlink(fs::path("/proc") / std::to_string(*console) / "exe").string();
    const std::string reported = "Running from the drive, not from memory: ";
    if (c.from_memory) {
      EXPECT_TRUE(running.starts_with("/memfd:")) << running;
      EXPECT_EQ(file_text(err).find(reported), std::string::npos) << file_text(err);
    } else {
      EXPECT_EQ(running, program().string());
      EXPECT_NE(file_text(err).find(reported + "creating the memory copy: Permission denied\n"),
                std::string::npos)
          << file_text(err);
    }
    ::kill(*console, SIGTERM);
    EXPECT_EQ(wrapper->wait(), 0) << file_text(err);
  }
}

TEST_F(ConsoleWindowTest, WithoutItsConfigurationTheWindowShowsTheMessageAndClosesWithZero) {
  prepare_drive(false);
  auto console = start_program();
  ASSERT_TRUE(console);
  ASSERT_FALSE(wait_for_console_window(*console).empty()) << file_text(scratch() / "program.err");
  console->signal(SIGTERM);
  EXPECT_EQ(console->wait(), 0) << file_text(scratch() / "program.err");
  EXPECT_TRUE(service.calls().empty());
}

}  // namespace
}  // namespace j4::console
