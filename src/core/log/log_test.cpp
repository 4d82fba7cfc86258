/*
 * Tests the log facade with a logger that records what it receives. The tests check that nothing
 * reaches it before it is installed and that records are filtered by level. They also check that
 * escaped keeps ordinary text, neutralises control and invalid bytes, and gives the same result
 * after a second pass.
 */
#include "core/log/log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace j4::log {
namespace {

struct Record {
  Level level;
  std::string target;
  std::string message;
};

class RecordingLogger : public Logger {
 public:
  Level max = Level::Info;
  std::vector<Record> records;
  // Levels grow more verbose as their numbers grow, so with max at Info this keeps Error, Warn and
  // Info and refuses Debug and Trace.
  bool enabled(Level level, std::string_view) const override { return level <= max; }
  void log(Level level, std::string_view target, std::string_view message) override {
    records.push_back({level, std::string(target), std::string(message)});
  }
};

class LogFacadeTest : public ::testing::Test {
 protected:
  // The fixture's logger is destroyed after each test, so the global pointer is cleared before the
  // next test runs.
  void TearDown() override { set_logger(nullptr); }
  RecordingLogger logger;
};

TEST_F(LogFacadeTest, DropsEverythingUntilALoggerIsInstalled) {
  EXPECT_FALSE(enabled(Level::Error, "j4_diagnostics"));
  error("j4_diagnostics", "lost {}", 1);
  set_logger(&logger);
  EXPECT_TRUE(logger.records.empty());
}

TEST_F(LogFacadeTest, PassesTargetAndFormatsOnlyKeptRecords) {
  set_logger(&logger);
  info("j4_workspace_suite::mesh_runtime", "peer {} saved", "p1");
  // Debug is above max, so this record is refused and its arguments are never formatted, leaving
  // one record.
  debug("j4_workspace_suite::mesh_runtime", "filtered {}", 2);
  ASSERT_EQ(logger.records.size(), 1u);
  EXPECT_EQ(logger.records[0].level, Level::Info);
  EXPECT_EQ(logger.records[0].target, "j4_workspace_suite::mesh_runtime");
  EXPECT_EQ(logger.records[0].message, "peer p1 saved");
}

TEST(LogEscaped, AnOutsideTextStaysOnItsLineAndWritesNoEscapeCodes) {
  const struct {
    std::string text;
    std::string logged;
  } cases[] = {
      {"j1", "j1"},
      {"olá \"x\" \\ {}", "olá \"x\" \\ {}"},
      {"a\n[0] FAKE 1 ERROR \x1b[31mforged", "a\\u000a[0] FAKE 1 ERROR \\u001b[31mforged"},
      {"\r\t\x7f", "\\u000d\\u0009\\u007f"},
      {"\xc2\x9b"
       "2J",
       "\\u009b2J"},  // C1 CSI, as UTF-8
      {"\x9b"
       "2J\xff",
       "\xef\xbf\xbd"
       "2J\xef\xbf\xbd"},  // bytes of no sequence
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escaped(c.text), c.logged) << c.text;
    // Escaping the output again must change nothing.
    EXPECT_EQ(escaped(escaped(c.text)), c.logged) << c.text;
  }
}

TEST(LogLevelNames, AreLowerCase) {
  EXPECT_EQ(level_name(Level::Error), "error");
  EXPECT_EQ(level_name(Level::Warn), "warn");
  EXPECT_EQ(level_name(Level::Trace), "trace");
}

}  // namespace
}  // namespace j4::log
