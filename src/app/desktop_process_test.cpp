// The built desktop program run as a process, each run with a private HOME,
// XDG_DATA_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/app_test_support.hpp"
#include "app/desktop_credentials.hpp"
#include "app/instance_lock.hpp"
#include "app/process_test_support.hpp"
#include "app/ui_text.hpp"
#include "core/secret/secret_slot.hpp"
#include "release/app_dirs.hpp"
#include "release/release_identity.hpp"
#include "testing/exit_handler_probe.hpp"
#include "testing/exported_symbols.hpp"
#include "testing/file_modes.hpp"
#include "testing/hang_bound.hpp"
#include "testing/loopback_ports.hpp"
#include "testing/private_xvfb.hpp"

#ifndef J4_DESKTOP_EXECUTABLE
#error "J4_DESKTOP_EXECUTABLE must name the built desktop program"
#endif

namespace j4::app {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::Environment;
using testing::file_text;
using testing::run_to_end;

const std::string kStartupFailedText(ui_text(UiTextKey::StartupFailed,
                                             portable::PortableLanguage::EnUs));

std::string unique_suffix() {
  std::random_device random;
  return std::to_string(::getpid()) + "-" + std::to_string(random());
}

class DesktopProcessTest : public ::testing::Test {
 protected:
  DesktopProcessTest() {
    fs::create_directories(dirs_.runtime_dir());
    ::chmod(dirs_.runtime_dir().c_str(), 0700);
    fs::create_directories(scratch());
  }

  fs::path scratch() const { return dirs_.root.path() / "scratch"; }
  core::EnvLookup lookup() const { return dirs_.env().lookup(); }
  fs::path data_dir() const { return release::app_data_dir(lookup()).value(); }
  fs::path logs_dir() const { return release::logs_dir(lookup()).value(); }
  fs::path database() const { return release::database_path(lookup()).value(); }

  // The program's environment: the private folders, English texts, no display.
  Environment program_env() const {
    Environment env = testing::desktop_program_environment();
    env["HOME"] = dirs_.home().string();
    env["XDG_DATA_HOME"] = dirs_.data_home().string();
    env["XDG_CACHE_HOME"] = dirs_.cache_home().string();
    env["XDG_RUNTIME_DIR"] = dirs_.runtime_dir().string();
    env["LANG"] = "en_US.UTF-8";
    return env;
  }

  testing::RunResult run(const std::vector<std::string>& args) {
    return run_with(program_env(), args);
  }
  testing::RunResult run_with(const Environment& env, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv{J4_DESKTOP_EXECUTABLE};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_to_end(argv, env, scratch());
  }

  // `env` without a session bus, and with this test's mark, which everything
  // the program starts inherits. The home folder exists, as a user's does (a
  // bus daemon started for the program fails without one).
  Environment without_session_bus(Environment env) const {
    fs::create_directories(dirs_.home());
    env.erase("DBUS_SESSION_BUS_ADDRESS");
    env[kMarkName] = mark_;
    return env;
  }
  // Ends whatever still runs with this test's mark (a bus daemon left behind
  // must not outlive the test either); their ids and commands.
  std::vector<std::string> end_marked_processes() const {
    std::vector<std::string> ended;
    for (pid_t pid :
         testing::processes_with_environment_entry(std::string(kMarkName) + "=" + mark_)) {
      std::string command = file_text(fs::path("/proc") / std::to_string(pid) / "cmdline");
      std::replace(command.begin(), command.end(), '\0', ' ');
      ended.push_back(std::to_string(pid) + ": " + command);
      ::kill(pid, SIGTERM);
    }
    return ended;
  }

  // The lock a running instance would hold.
  InstanceLock hold_instance_lock() {
    auto lock = acquire_instance_lock(data_dir());
    EXPECT_TRUE(lock) << lock.error().display();
    return std::move(*lock);
  }

  static constexpr const char* kMarkName = "J4_TEST_PROCESS_MARK";
  testing::UserDirs dirs_;
  std::string mark_ = unique_suffix();
};

// Every path under `dir`, relative to it.
std::set<std::string> paths_under(const fs::path& dir) {
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    paths.insert(fs::relative(entry.path(), dir).string());
  }
  return paths;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// libcurl and GnuTLS are opened at their first use; linked again, each would
// be loaded and initialised before every start's first frame.
TEST(DesktopBuild, TheProgramLinksNoneOfTheLibrariesItOpensAtFirstUse) {
  testing::TempDir scratch;
  const auto dynamic = run_to_end({"readelf", "--dynamic", J4_DESKTOP_EXECUTABLE},
                                  testing::inherited_environment(), scratch.path());
  ASSERT_EQ(dynamic.exit_code, 0) << dynamic.err;
  EXPECT_NE(dynamic.out.find("(NEEDED)"), std::string::npos);
  for (const char* absent : {"libcurl", "libgnutls"}) {
    EXPECT_EQ(dynamic.out.find(absent), std::string::npos) << absent << "\n" << dynamic.out;
  }
}

// GnuTLS's entry points bear GnuTLS's names (core/util/gnutls_entry_points.cpp):
// exported, they would take the calls of a library loaded later that links
// GnuTLS itself, libcurl's.
TEST(DesktopBuild, TheProgramExportsNoGnutlsName) {
  EXPECT_EQ(j4::testing::exported_symbols(J4_DESKTOP_EXECUTABLE, "gnutls_"),
            std::vector<std::string>{});
}

TEST_F(DesktopProcessTest, PrintIdentityAnswersWhileAnotherInstanceRuns) {
  auto lock = hold_instance_lock();
  auto result = run({"--print-identity"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, release::identity_json() + "\n");
  // Nothing but the lock and its folders, which the running instance made.
  std::set<std::string> expected{"runtime", "scratch"};
  for (fs::path part = fs::relative(instance_lock_path(data_dir()), dirs_.root.path());
       !part.empty(); part = part.parent_path()) {
    expected.insert(part.string());
  }
  EXPECT_EQ(paths_under(dirs_.root.path()), expected);
}

TEST_F(DesktopProcessTest, ASecondInstanceFailsWithoutTouchingTheFirstOnesLog) {
  auto lock = hold_instance_lock();
  fs::create_directories(logs_dir());
  const std::string first_log = "1765850000 INFO app_started version=0.1.0+preview182\n";
  std::ofstream(logs_dir() / "desktop.log") << first_log;

  using Args = std::vector<std::string>;
  const Args runs[] = {Args{}, Args{"--uninstall-cleanup"},
                       Args{std::string("--verbose"), std::string("--print-identity")}};
  for (const Args& args : runs) {
    SCOPED_TRACE(args.empty() ? "(no arguments)" : args[0]);
    auto result = run(args);
    EXPECT_EQ(result.exit_code, 1);
    // Without a display the message box text goes to the standard error stream.
    EXPECT_NE(result.err.find(kStartupFailedText), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(file_text(logs_dir() / "desktop.log"), first_log);
  EXPECT_EQ(std::distance(fs::directory_iterator(logs_dir()), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::exists(data_dir()));
}

// Without DISPLAY and WAYLAND_DISPLAY (neither is passed on to the program)
// the window toolkit could fall back to a window nobody sees, and the program
// would then hold the instance lock unseen and refuse every later start.
TEST_F(DesktopProcessTest, WithoutADisplayTheStartFailsReleasesTheLockAndStartsNoBus) {
  const Environment env = without_session_bus(program_env());
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    auto result = run_with(env);
    ASSERT_EQ(result.exit_code, 1) << result.err;
    EXPECT_NE(result.err.find(kStartupFailedText), std::string::npos) << result.err;
  }
  // Both starts got past the lock to the window, so the first one released it.
  const std::string log = file_text(logs_dir() / "desktop.log");
  EXPECT_EQ(count_of(log, " INFO app_started "), 2u) << log;
  EXPECT_EQ(count_of(log, " ERROR startup_failed\n"), 2u) << log;
  EXPECT_EQ(end_marked_processes(), std::vector<std::string>{});
}

// Root (through su or sudo, keeping the user's HOME) would otherwise keep its
// log, lock and database, and remove them, in folders another account
// controls. Refused before the logger, so not even a log line is written.
TEST_F(DesktopProcessTest, AStartInDataFoldersOfAnotherUserIsRefusedBeforeAnythingIsWritten) {
  const auto folders = release::app_data_folders(lookup()).value();
  fs::create_directories(folders.front());
  if (!j4::testing::give_to_another_user(folders.front())) {
    GTEST_SKIP() << "only root can give a folder to another user";
  }
  auto result = run({});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find(kStartupFailedText), std::string::npos) << result.err;
  EXPECT_TRUE(fs::is_empty(folders.front()));

  // The data folder itself another account's, holding what a run made.
  fs::create_directories(logs_dir());
  std::ofstream(logs_dir() / "desktop.log") << "1765850000 INFO app_started\n";
  ASSERT_TRUE(j4::testing::give_to_another_user(data_dir()));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--uninstall-cleanup"}}) {
    SCOPED_TRACE(args.empty() ? "(no arguments)" : args[0]);
    result = run(args);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find(kStartupFailedText), std::string::npos) << result.err;
    EXPECT_EQ(file_text(logs_dir() / "desktop.log"), "1765850000 INFO app_started\n");
    EXPECT_FALSE(fs::exists(instance_lock_path(data_dir())));
  }
}

TEST_F(DesktopProcessTest, UninstallCleanupWithoutADataDirectoryCreatesNothing) {
  auto result = run({"--uninstall-cleanup"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_FALSE(fs::exists(dirs_.data_home()));
  EXPECT_FALSE(fs::exists(dirs_.cache_home()));
  EXPECT_FALSE(fs::exists(dirs_.home()));
}

// Against the Secret Service of scripts/test-session: entries written with the
// program's own backend, checked with secret-tool.
TEST_F(DesktopProcessTest, UninstallCleanupDeletesTheEntriesTheDatabaseNamesAndTheDirectory) {
  if (std::getenv("J4_TEST_SESSION") == nullptr) {
    GTEST_SKIP() << "needs the keyring of scripts/test-session";
  }
  const std::string suffix = unique_suffix();
  const std::string peer_id = "peer-" + suffix;
  const std::string device_id = "device-" + suffix;
  const std::vector<std::string> named{"mesh-token:" + peer_id, "mesh-key:" + peer_id, device_id,
                                       "relay-token"};
  const std::string unrelated = "mesh-token:other-" + suffix;
  // This process writes and checks the entries under the program's own names.
  core::secret::name_default_secret_store(desktop_credential_names());
  for (const auto& user : named) {
    ASSERT_TRUE(core::secret::CredentialSlot(user).set("secret-of-" + user)) << user;
  }
  ASSERT_TRUE(core::secret::CredentialSlot(unrelated).set("kept"));
  ASSERT_EQ(testing::seed_pairings(database(), peer_id, device_id), "");
  fs::create_directories(logs_dir());
  std::ofstream(logs_dir() / "desktop.log") << "1765850000 INFO app_started\n";

  auto result = run({"--uninstall-cleanup"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_FALSE(fs::exists(data_dir()));

  const std::string service(release::release_identity().desktop.keyring_service);
  auto lookup_entry = [&](const std::string& user) {
    return run_to_end({"secret-tool", "lookup", "service", service, "user", user},
                      testing::inherited_environment(), scratch());
  };
  for (const auto& user : named) {
    SCOPED_TRACE(user);
    auto found = lookup_entry(user);
    EXPECT_NE(found.exit_code, 0);
    EXPECT_EQ(found.out, "");
  }
  auto kept = lookup_entry(unrelated);
  EXPECT_EQ(kept.exit_code, 0);
  EXPECT_EQ(kept.out, "kept");
  EXPECT_TRUE(core::secret::CredentialSlot(unrelated).remove());
}

// Starts the program on a private X server; the window must come up.
class DesktopWindowTest : public DesktopProcessTest {
 protected:
  Environment display_env() const { return xvfb_.on_display(program_env()); }

  std::optional<ChildProcess> start_program(const Environment& env) {
    return ChildProcess::start({J4_DESKTOP_EXECUTABLE}, env, scratch() / "program.out",
                               scratch() / "program.err");
  }

  // The id of the program's visible main window, found by its window class;
  // empty when none came up while the program ran.
  std::string wait_for_main_window(ChildProcess& program) {
    return xvfb_.wait_for_window(
        {"--onlyvisible", "--class", std::string(release::release_identity().desktop.app_id)},
        [&] { return program.running(); });
  }

  // Mesa unloads its DRI driver when the window closes, before LeakSanitizer
  // looks at the heap; what the driver still held then shows as leaked from an
  // unmapped module. The window's own code is leak-checked in process by the
  // headless screen tests; here only the process's behaviour is under test.
  Environment windowed_env() const {
    Environment env = display_env();
    env["LSAN_OPTIONS"] = "detect_leaks=0";
    return env;
  }

  // Where the test keeps its screenshot for a person to look at.
  static fs::path screenshot_path() { return j4::testing::screenshot_path("desktop-smoke.png"); }

  j4::testing::PrivateXvfb xvfb_;
};

TEST_F(DesktopWindowTest, TheWindowOpensAndTheProgramEndsCleanlyOnSigterm) {
  auto program = start_program(windowed_env());
  ASSERT_TRUE(program);
  ASSERT_FALSE(wait_for_main_window(*program).empty()) << file_text(scratch() / "program.err");

  // The window is mapped before its first frame is drawn: take screenshots
  // until one shows more than the plain black root window.
  const double spread = xvfb_.wait_until_drawn(screenshot_path());
  EXPECT_GE(spread, 0.01) << "the window never drew anything";
  EXPECT_EQ(file_text(screenshot_path()).substr(0, 8), "\x89PNG\r\n\x1a\n");
  std::cout << "screenshot: " << screenshot_path().string() << "\n";

  const std::string log = file_text(logs_dir() / "desktop.log");
  EXPECT_NE(log.find(" INFO app_started version=0.1.0+preview182 channel=preview os=linux\n"),
            std::string::npos)
      << log;
  EXPECT_TRUE(fs::is_regular_file(database()));
  // It holds credentials: a crash must not write them to a core file, and
  // nothing it runs may raise the limit again.
  EXPECT_EQ(j4::testing::core_file_limits(program->pid()), "0 0");

  // A second start meanwhile fails and leaves the first one's log alone.
  auto second = run({});
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_NE(second.err.find(kStartupFailedText), std::string::npos) << second.err;
  EXPECT_EQ(file_text(logs_dir() / "desktop.log"), log);
  EXPECT_TRUE(program->running());

  program->signal(SIGTERM);
  EXPECT_EQ(program->wait(), 0) << file_text(scratch() / "program.err");
}

// The close leaves threads running: the update check, the capture thread,
// the mesh worker (and relay daemons after their wait). They may be inside
// libcurl, GnuTLS or SQLite as the process ends, so the libraries' exit
// handlers and the static destructors must not run beside them. Here a proxy
// that never answers holds the update check inside libcurl.
TEST_F(DesktopWindowTest, TheCloseRunsNoExitHandlerBesideTheThreadsLeftRunning) {
  j4::testing::SilentServer proxy;
  Environment env = windowed_env();
  env["https_proxy"] = "http://127.0.0.1:" + std::to_string(proxy.port());
  const fs::path record = scratch() / "exit-handlers.txt";
  j4::testing::record_exit_handlers(env, record);
  auto program = start_program(env);
  ASSERT_TRUE(program);
  ASSERT_FALSE(wait_for_main_window(*program).empty()) << file_text(scratch() / "program.err");
  const auto deadline = std::chrono::steady_clock::now() + j4::testing::kHangBound;
  while (proxy.accepted() == 0 && program->running() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GT(proxy.accepted(), 0u) << "the update check never reached the proxy";

  program->signal(SIGTERM);
  EXPECT_EQ(program->wait(), 0) << file_text(scratch() / "program.err");
  EXPECT_EQ(j4::testing::exit_handler_record(record), std::nullopt);
  // The close logs nothing to the file; the start's line is there, whole.
  const std::string log = file_text(logs_dir() / "desktop.log");
  EXPECT_TRUE(
      log.ends_with(" INFO app_started version=0.1.0+preview182 channel=preview os=linux\n"))
      << log;
}

// Launches from su, sudo, ssh, cron or an installer set XDG_RUNTIME_DIR
// otherwise or not at all; they share the data folder all the same.
TEST_F(DesktopWindowTest, ASecondStartAndAnUninstallMeetTheProgramWhateverTheRuntimeDirectory) {
  auto program = start_program(windowed_env());
  ASSERT_TRUE(program);
  ASSERT_FALSE(wait_for_main_window(*program).empty()) << file_text(scratch() / "program.err");
  const std::string log = file_text(logs_dir() / "desktop.log");
  ASSERT_NE(log.find(" INFO app_started "), std::string::npos) << log;

  const fs::path other_runtime = dirs_.root.path() / "other-runtime";
  fs::create_directories(other_runtime);
  ::chmod(other_runtime.c_str(), 0700);
  Environment unset = program_env();
  unset.erase("XDG_RUNTIME_DIR");
  Environment other = program_env();
  other["XDG_RUNTIME_DIR"] = other_runtime.string();
  using Args = std::vector<std::string>;
  for (const auto& [name, env] : {std::pair{"unset", unset}, std::pair{"another", other}}) {
    for (const Args& args : {Args{}, Args{"--uninstall-cleanup"}}) {
      SCOPED_TRACE(std::string(name) + (args.empty() ? "" : " " + args[0]));
      auto result = run_with(env, args);
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_NE(result.err.find(kStartupFailedText), std::string::npos) << result.err;
    }
  }
  // None got past the lock: no second start was logged, nothing was removed.
  const std::string after = file_text(logs_dir() / "desktop.log");
  EXPECT_EQ(count_of(after, " INFO app_started "), 1u) << after;
  EXPECT_TRUE(after.starts_with(log)) << after;
  EXPECT_TRUE(fs::is_regular_file(database()));
  EXPECT_TRUE(program->running());

  program->signal(SIGTERM);
  EXPECT_EQ(program->wait(), 0) << file_text(scratch() / "program.err");
}

// Without a session bus the libraries would start one through dbus-launch,
// and that bus daemon would outlive the program.
TEST_F(DesktopWindowTest, WithoutASessionBusTheProgramRunsAndStartsNone) {
  auto program = start_program(without_session_bus(windowed_env()));
  ASSERT_TRUE(program);
  ASSERT_FALSE(wait_for_main_window(*program).empty()) << file_text(scratch() / "program.err");
  program->signal(SIGTERM);
  EXPECT_EQ(program->wait(), 0) << file_text(scratch() / "program.err");
  EXPECT_EQ(end_marked_processes(), std::vector<std::string>{});
}

// The log and the window layout are files of the program's folders: a link
// in place of either is not followed (its target, any file the program may
// write, would take the log lines or the layout), a FIFO is not waited on
// (the start, or the close, would wait for a partner that never comes). The
// program runs without its file log; the layout is written as a new private
// file in place of whatever had its name.
TEST_F(DesktopWindowTest, LinksAndFifosAtTheLogAndTheLayoutAreNeitherFollowedNorWaitedOn) {
  const fs::path victim = dirs_.root.path() / "victim";
  const fs::path log = logs_dir() / "desktop.log";
  const fs::path layout = data_dir() / "window-layout.ini";
  const auto make_fifo = [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); };
  const auto make_link = [&](const fs::path& path) { fs::create_symlink(victim, path); };
  const struct {
    const char* name;
    std::function<void(const fs::path&)> at_log, at_layout;
  } runs[] = {{"a FIFO at the log, a link at the layout", make_fifo, make_link},
              {"a link at the log, a FIFO at the layout", make_link, make_fifo}};
  for (const auto& r : runs) {
    SCOPED_TRACE(r.name);
    fs::remove_all(dirs_.data_home());
    fs::create_directories(logs_dir());
    std::ofstream(victim) << "someone's own file\n";
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    r.at_log(log);
    r.at_layout(layout);

    auto program = start_program(windowed_env());
    ASSERT_TRUE(program);
    ASSERT_FALSE(wait_for_main_window(*program).empty()) << file_text(scratch() / "program.err");
    // Drawn: its frames have begun, so the close writes the layout.
    EXPECT_GE(xvfb_.wait_until_drawn(scratch() / "drawn.png"), 0.01);
    program->signal(SIGTERM);
    const auto ended = program->wait(j4::testing::kHangBound);
    EXPECT_EQ(ended, 0) << file_text(scratch() / "program.err");
    if (!ended) program->signal(SIGKILL);

    EXPECT_EQ(file_text(victim), "someone's own file\n");
    EXPECT_EQ(j4::testing::mode_text(victim), "0600");
    // The log stays as it was: no file log this run.
    const auto log_status = fs::symlink_status(log).type();
    EXPECT_TRUE(log_status == fs::file_type::fifo || log_status == fs::file_type::symlink);
    // Read only as a regular file: reading a FIFO left in place would wait.
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(layout)));
    EXPECT_EQ(j4::testing::mode_text(layout), "0600");
    EXPECT_NE(file_text(layout).find("[Window]"), std::string::npos) << file_text(layout);
  }
}

TEST_F(DesktopWindowTest, ADatabaseThatCannotBeOpenedLogsStartupFailedAndExitsWithOne) {
  fs::create_directories(database());  // a directory where the database file belongs
  auto program = start_program(display_env());
  ASSERT_TRUE(program);

  // The could-not-start box waits for its OK; Return answers it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (program->running() && std::chrono::steady_clock::now() < deadline) {
    if (file_text(logs_dir() / "desktop.log").find("startup_failed") != std::string::npos) {
      auto boxes =
          xvfb_.run_client({"xdotool", "search", "--onlyvisible", "--name", "^V4 Eroviruza"});
      std::istringstream ids(boxes.out);
      for (std::string id; std::getline(ids, id);) {
        xvfb_.run_client({"xdotool", "key", "--window", id, "Return"});
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(program->wait(std::chrono::seconds(1)), 1) << file_text(scratch() / "program.err");

  const std::string log = file_text(logs_dir() / "desktop.log");
  EXPECT_NE(log.find(" ERROR startup_failed\n"), std::string::npos) << log;
  EXPECT_LT(log.find("app_started"), log.find("startup_failed"));
}

}  // namespace
}  // namespace j4::app
