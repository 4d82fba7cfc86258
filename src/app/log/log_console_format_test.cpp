/*
 * Pins the exact console line layout, the colour escapes and the escaping of messages. It also
 * runs a table of style settings against terminal and non-terminal consoles.
 */
#include "app/log/log_console_format.hpp"

#include <gtest/gtest.h>

namespace j4::app {
namespace {

TEST(LogConsoleFormat, WritesTimeLevelTargetAndMessage) {
  // 1714564800 is 2024-05-01T12:00:00Z.
  EXPECT_EQ(format_console_line(1714564800, log::Level::Info, "j4_workspace_suite::app",
                                "window opened", false),
            "[2024-05-01T12:00:00Z INFO  j4_workspace_suite::app] window opened\n");
  // Epoch zero and an empty message still give the full prefix, then the space after the bracket
  // and the line feed.
  EXPECT_EQ(format_console_line(0, log::Level::Error, "t", "", false),
            "[1970-01-01T00:00:00Z ERROR t] \n");
}

TEST(LogConsoleFormat, ColoursOnlyWhenAsked) {
  std::string coloured = format_console_line(1714564800, log::Level::Warn, "t", "careful", true);
  EXPECT_EQ(coloured,
            "\x1b[2m[\x1b[0m2024-05-01T12:00:00Z \x1b[33mWARN \x1b[0m t\x1b[2m]\x1b[0m careful\n");
  // Without colour, the line holds no escape byte at all.
  EXPECT_EQ(format_console_line(1714564800, log::Level::Warn, "t", "careful", false).find('\x1b'),
            std::string::npos);
}

TEST(LogConsoleFormat, AMessageCanNeitherEndItsLineNorColourIt) {
  // A message carrying an outside text that a caller did not escape.
  const std::string line =
      format_console_line(0, log::Level::Debug, "t",
                          "result for j\n[1970-01-01T00:00:00Z \x1b[31mERROR x] forged", false);
  EXPECT_EQ(line,
            "[1970-01-01T00:00:00Z DEBUG t] result for j\\u000a[1970-01-01T00:00:00Z "
            "\\u001b[31mERROR x] forged\n");
  // An event line (JSON, already escaped) reads as it was.
  EXPECT_EQ(format_console_line(0, log::Level::Info, "t", R"({"jobId":"a\nb"})", false),
            "[1970-01-01T00:00:00Z INFO  t] {\"jobId\":\"a\\nb\"}\n");
}

TEST(LogStyle, ParsesTheSettingAndDecidesColour) {
  struct Case {
    std::optional<std::string_view> setting;
    bool terminal;
    bool colour;
  };
  // An unknown value such as "sometimes" behaves as Auto, so the terminal flag decides. "always"
  // and "never" ignore that flag.
  const Case cases[] = {
      {std::nullopt, true, true}, {std::nullopt, false, false}, {"auto", false, false},
      {"always", false, true},    {"ALWAYS", false, true},      {" never ", true, false},
      {"sometimes", true, true},  {"sometimes", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(use_colour(parse_log_style(c.setting), c.terminal), c.colour)
        << c.setting.value_or("<absent>") << " terminal=" << c.terminal;
  }
}

}  // namespace
}  // namespace j4::app
