/*
 * Tests the routing rules with table-driven cases. They cover which targets count as the HTTP
 * client's, which levels the desktop logger keeps, and what text each record adds to the log file.
 * The last test checks how each log generation is named and how a file line is formatted. Each
 * table is looped over, and the offending input is streamed into the assertion message so a
 * failure names its case.
 */
#include "app/log/log_routing.hpp"

#include <gtest/gtest.h>

#include "app/log/log_file_format.hpp"
#include "core/secret/secret_slot.hpp"

namespace j4::app {
namespace {

using log::Level;

TEST(LogRouting, RecognisesTheHttpClientTargetsOnlyAtAModuleBoundary) {
  // The negative cases are a longer name, a lone colon, a similar name before "::", the name
  // nested under another module, and the empty target.
  const std::pair<std::string_view, bool> cases[] = {
      {"curl", true},           {"curl::connect", true},  {"nghttp2", true},
      {"nghttp2::frame", true}, {"curly", false},         {"curl:", false},
      {"nghttp2x::y", false},   {"j4_core::curl", false}, {"", false},
  };
  for (auto [target, expected] : cases) {
    EXPECT_EQ(is_http_client_log_target(target), expected) << target;
  }
}

TEST(LogRouting, KeepsEverythingButVerboseHttpClientRecords) {
  for (Level level : {Level::Error, Level::Warn, Level::Info}) {
    EXPECT_TRUE(desktop_log_enabled(level, "curl::connect"));
    EXPECT_TRUE(desktop_log_enabled(level, "j4_workspace_suite::app"));
  }
  // Verbose records are dropped only for the HTTP client targets. "curly" and the diagnostics
  // target are still kept at Debug and Trace.
  for (Level level : {Level::Debug, Level::Trace}) {
    EXPECT_FALSE(desktop_log_enabled(level, "curl::connect"));
    EXPECT_FALSE(desktop_log_enabled(level, "nghttp2"));
    EXPECT_TRUE(desktop_log_enabled(level, "curly"));
    EXPECT_TRUE(desktop_log_enabled(level, "j4_diagnostics"));
  }
}

TEST(LogRouting, SendsMilestonesVerbatimAndOwnFailuresWithoutTheirMessage) {
  struct Case {
    Level level;
    std::string_view target;
    std::string_view message;
    std::optional<std::string> payload;
  };
  // An empty payload means the record stays out of the file. Diagnostics messages pass verbatim at
  // any level, even when empty, but "j4_diagnostics::x" is handled only as an own module.
  const Case cases[] = {
      {Level::Info, "j4_diagnostics", "app_started version=1", "app_started version=1"},
      {Level::Debug, "j4_diagnostics", "update_available", "update_available"},
      {Level::Trace, "j4_diagnostics", "", ""},
      {Level::Warn, "j4_workspace_suite::mesh_runtime", "token=secret",
       "j4_workspace_suite::mesh_runtime runtime_event"},
      {Level::Error, "j4_workspace_relay::daemon", "boom",
       "j4_workspace_relay::daemon runtime_event"},
      {Level::Info, "j4_workspace_suite::mesh_runtime", "peer saved", std::nullopt},
      {Level::Debug, "j4_workspace_suite::app", "detail", std::nullopt},
      {Level::Warn, "curl", "library warning", std::nullopt},
      // The credential store is one of the program's own modules.
      {Level::Warn, core::secret::kSecretLogTarget, "no OS credential store answered",
       std::string(core::secret::kSecretLogTarget) + " runtime_event"},
      {Level::Error, core::secret::kSecretLogTarget, "no store",
       std::string(core::secret::kSecretLogTarget) + " runtime_event"},
      {Level::Debug, core::secret::kSecretLogTarget, "ingest token unavailable", std::nullopt},
      {Level::Info, core::secret::kSecretLogTarget, "info", std::nullopt},
      {Level::Warn, std::string_view("v4_odivizero_ravu::secrets"), "other", std::nullopt},
      {Level::Warn, std::string_view("v4_odivizero_ravu::http"), "other", std::nullopt},
      // Only the exact milestone target carries its message.
      {Level::Info, "j4_diagnostics::x", "hi", std::nullopt},
      {Level::Warn, "j4_diagnostics::x", "hi", "j4_diagnostics::x runtime_event"},
  };
  // Optionals are compared directly, so both an unexpected payload and a missing one fail.
  for (const auto& c : cases) {
    EXPECT_EQ(file_payload(c.level, c.target, c.message), c.payload)
        << c.target << " / " << c.message;
  }
}

TEST(LogFileFormat, NamesGenerationsAndFormatsLines) {
  // Generation 0 has no number in its name, and later generations put theirs before ".log".
  EXPECT_EQ(log_file_name(0), "desktop.log");
  EXPECT_EQ(log_file_name(1), "desktop.1.log");
  EXPECT_EQ(log_file_name(kOldestLogGeneration), "desktop.3.log");
  EXPECT_EQ(format_file_line(1714564800, Level::Warn, "j4_x runtime_event"),
            "1714564800 WARN j4_x runtime_event\n");
  // A line is timestamp, level name and payload joined by single spaces and ended by a newline, so
  // an empty payload still leaves the trailing space.
  EXPECT_EQ(format_file_line(7, Level::Trace, ""), "7 TRACE \n");
}

}  // namespace
}  // namespace j4::app
