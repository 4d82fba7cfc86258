/*
 * Tests DesktopLogger with a manual clock, a temporary logs directory and a console writer that
 * collects lines in a vector. They check that the file is routed regardless of the console filter,
 * and that directives and a message pattern choose the console lines. They also check that the
 * gate refuses verbose curl records while curl's warning still reaches the console, and that the
 * settings come from an environment map.
 */
#include "app/log/desktop_logger.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/log/log_test_files.hpp"
#include "core/secret/secret_slot.hpp"

namespace j4::app {
namespace {

using log::Level;
using testing::read_file;
using testing::TempDir;

// Builds an EnvLookup over a copy of the map. A name that is not in the map reads as unset.
release::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

class DesktopLoggerTest : public ::testing::Test {
 protected:
  // Colour is off so that console lines compare as plain text. with_file false gives a
  // console-only logger, and the sink and the logger share the fixture clock.
  DesktopLogger make_logger(std::string_view filter, bool with_file = true) {
    return DesktopLogger(
        parse_log_filter(filter).filter, false,
        with_file ? LogFileSink::open(dir.path(), posix_log_file_system(), clock) : nullptr,
        [this](std::string_view line) { console.emplace_back(line); }, clock);
  }
  std::string log_file() const { return read_file(dir.path() / "desktop.log").value_or("<none>"); }

  TempDir dir;
  core::ManualClock clock{1'714'564'800'000};  // 2024-05-01T12:00:00Z
  std::vector<std::string> console;
};

// With the console filter "error", only the Error record reaches the console, in full. The file
// gets the suite's Warn and Error records with runtime_event in place of their text, and the
// diagnostics record as its message alone. It gets nothing for the Info record or the library
// target.
TEST_F(DesktopLoggerTest, RoutesTheFileIndependentlyOfTheConsoleFilter) {
  auto logger = make_logger("error");
  ASSERT_TRUE(logger.has_file_sink());
  logger.log(Level::Info, "j4_workspace_suite::mesh_runtime", "peer p-1 saved");
  logger.log(Level::Warn, "j4_workspace_suite::mesh_runtime", "sync failed: token=abc");
  logger.log(Level::Warn, "hyperlib::proto", "library warning");
  logger.log(Level::Debug, "j4_diagnostics", "update_available");
  logger.log(Level::Error, "j4_workspace_suite::app", "pipeline failed: secret text");

  EXPECT_EQ(log_file(),
            "1714564800 WARN j4_workspace_suite::mesh_runtime runtime_event\n"
            "1714564800 DEBUG update_available\n"
            "1714564800 ERROR j4_workspace_suite::app runtime_event\n");
  EXPECT_EQ(console, (std::vector<std::string>{
                         "[2024-05-01T12:00:00Z ERROR j4_workspace_suite::app] pipeline failed: "
                         "secret text\n"}));
}

// When no credential store answers, the support log must show that it was so.
TEST_F(DesktopLoggerTest, TheCredentialStoreWarningReachesTheFileWithoutItsMessage) {
  auto logger = make_logger("error");
  logger.log(Level::Warn, core::secret::kSecretLogTarget,
             "no OS credential store answered when the app started: no_default_store");
  logger.log(Level::Debug, core::secret::kSecretLogTarget,
             "ingest token unavailable in the credential store: no_entry");
  // The Debug record from the same target is absent from the file. The Warn record keeps its level
  // and target but not its text.
  EXPECT_EQ(log_file(),
            "1714564800 WARN " + std::string(core::secret::kSecretLogTarget) + " runtime_event\n");
}

TEST_F(DesktopLoggerTest, ConsoleFollowsTheDirectivesAndPattern) {
  // Warn applies to every target and debug to j4_workspace_suite::app, and the pattern after the
  // slash drops "other". The relay's Info record fails the warn level even though it contains
  // "peer".
  auto logger = make_logger("warn,j4_workspace_suite::app=debug/peer");
  logger.log(Level::Debug, "j4_workspace_suite::app", "peer ready");
  logger.log(Level::Debug, "j4_workspace_suite::app", "other");
  logger.log(Level::Info, "j4_workspace_relay::daemon", "peer info");
  logger.log(Level::Warn, "j4_workspace_relay::daemon", "peer warn");
  EXPECT_EQ(console, (std::vector<std::string>{
                         "[2024-05-01T12:00:00Z DEBUG j4_workspace_suite::app] peer ready\n",
                         "[2024-05-01T12:00:00Z WARN  j4_workspace_relay::daemon] peer warn\n"}));
}

TEST_F(DesktopLoggerTest, DropsVerboseHttpClientRecordsEverywhere) {
  auto logger = make_logger("trace");
  // Even with a trace filter, the gate refuses curl's Debug and Trace records, while its Warn
  // record still reaches the console. The file, created when the sink opened, receives none of
  // them.
  EXPECT_FALSE(logger.enabled(Level::Debug, "curl::connect"));
  EXPECT_TRUE(logger.enabled(Level::Debug, "j4_diagnostics"));
  logger.log(Level::Trace, "curl", "bytes");
  logger.log(Level::Warn, "curl", "retrying");
  ASSERT_EQ(console.size(), 1u);
  EXPECT_NE(console[0].find("retrying"), std::string::npos);
  EXPECT_EQ(log_file(), "");
}

TEST_F(DesktopLoggerTest, RunsWithTheConsoleOnlyWithoutAFile) {
  auto logger = make_logger("info", false);
  EXPECT_FALSE(logger.has_file_sink());
  logger.log(Level::Info, "j4_diagnostics", "app_started version=x");
  EXPECT_EQ(console.size(), 1u);
  // No sink was opened, so desktop.log was never created.
  EXPECT_EQ(log_file(), "<none>");
}

TEST(DesktopLoggerSettings, ComeFromTheEnvironment) {
  // The invalid "bad=level" directive is skipped with a single warning while "debug" still applies
  // to any target. The logs directory is derived from XDG_DATA_HOME.
  auto settings = desktop_logger_settings(env_of({{"J4_LOG", "debug,bad=level"},
                                                  {"J4_LOG_STYLE", "always"},
                                                  {"XDG_DATA_HOME", "/d"},
                                                  {"XDG_CACHE_HOME", "/c"}}),
                                          false);
  EXPECT_TRUE(settings.console_filter.passes(Level::Debug, "any", "x"));
  EXPECT_TRUE(settings.colour);
  EXPECT_EQ(settings.logs_dir,
            std::filesystem::path("/d/Brisalta/V4 Eroviruza Zerod Preview/data/logs"));
  EXPECT_EQ(settings.warnings.size(), 1u);

  // With nothing set, the console passes errors only, the Auto style colours the terminal and no
  // logs directory can be determined.
  auto defaults = desktop_logger_settings(env_of({}), true);
  EXPECT_TRUE(defaults.console_filter.passes(Level::Error, "any", "x"));
  EXPECT_FALSE(defaults.console_filter.passes(Level::Warn, "any", "x"));
  EXPECT_TRUE(defaults.colour);  // auto, on a terminal
  EXPECT_FALSE(defaults.logs_dir);
}

}  // namespace
}  // namespace j4::app
