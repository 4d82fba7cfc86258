#include "app/log/log_filter.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace j4::app {
namespace {

using log::Level;

struct FilterCase {
  std::optional<std::string> setting;
  Level level;
  std::string target;
  std::string message;
  bool passes;
};

TEST(LogFilter, DecidesByTheLongestMatchingPrefixAndThePattern) {
  const FilterCase cases[] = {
      // No setting, or nothing usable in it: errors only.
      {std::nullopt, Level::Error, "j4_workspace_suite::app", "x", true},
      {std::nullopt, Level::Warn, "j4_workspace_suite::app", "x", false},
      {"", Level::Warn, "any", "x", false},
      {" , ,", Level::Error, "any", "x", true},
      // A bare level covers every target.
      {"info", Level::Info, "curl", "x", true},
      {"info", Level::Debug, "curl", "x", false},
      {"DEBUG", Level::Debug, "any", "x", true},
      // A bare target allows everything of it and nothing else.
      {"j4_workspace_suite", Level::Trace, "j4_workspace_suite::mesh_runtime", "x", true},
      {"j4_workspace_suite", Level::Error, "j4_workspace_relay::daemon", "x", false},
      // Longest prefix wins, whatever the order of the directives.
      {"j4_workspace_suite::mesh=error,j4_workspace_suite=trace", Level::Debug,
       "j4_workspace_suite::mesh_runtime", "x", false},
      {"j4_workspace_suite=trace,j4_workspace_suite::mesh=error", Level::Debug,
       "j4_workspace_suite::app", "x", true},
      {"warn,j4_workspace_suite::app=debug", Level::Info, "j4_workspace_suite::app", "x", true},
      {"warn,j4_workspace_suite::app=debug", Level::Info, "j4_workspace_relay", "x", false},
      // The prefix is a plain text prefix, not a module boundary.
      {"j4_work=info", Level::Info, "j4_workspace_suite", "x", true},
      // With the same prefix the later directive wins.
      {"j4=info,j4=error", Level::Info, "j4", "x", false},
      // "off" silences a target; an empty name means every target.
      {"trace,curl=off", Level::Error, "curl::conn", "x", false},
      {"=debug", Level::Debug, "any", "x", true},
      // Invalid directives are ignored, valid ones stay.
      {"j4=loud,info", Level::Info, "j4", "x", true},
      {"j4=info=debug", Level::Error, "j4", "x", true},
      // The pattern must match somewhere in the message (PCRE2, Unicode-aware).
      {"info/peer [0-9]+ saved", Level::Info, "t", "the peer 42 saved now", true},
      {"info/peer [0-9]+ saved", Level::Info, "t", "the peer x saved", false},
      {"info/^a\\sb$", Level::Info, "t", "a\u00a0b", true},
      {"info/https?://x/y", Level::Info, "t", "GET http://x/y", true},
      // A pattern alone keeps the errors-only default.
      {"/boom", Level::Error, "t", "boom", true},
      {"/boom", Level::Warn, "t", "boom", false},
      // An invalid pattern is ignored rather than refusing everything.
      {"info/(unclosed", Level::Info, "t", "anything", true},
      // A message that is not valid UTF-8 can still be matched around.
      {"info/ok", Level::Info, "t", std::string("\xff ok \xfe"), true},
  };
  for (const auto& c : cases) {
    auto parsed =
        parse_log_filter(c.setting ? std::optional<std::string_view>(*c.setting) : std::nullopt);
    EXPECT_EQ(parsed.filter.passes(c.level, c.target, c.message), c.passes)
        << "setting '" << c.setting.value_or("<absent>") << "' level " << log::level_name(c.level)
        << " target " << c.target << " message " << c.message;
  }
}

TEST(LogFilter, ReportsWhatItIgnored) {
  auto parsed = parse_log_filter("j4=loud,info,a=b=c/(unclosed");
  ASSERT_EQ(parsed.warnings.size(), 3u);
  EXPECT_NE(parsed.warnings[0].find("'j4=loud'"), std::string::npos);
  EXPECT_NE(parsed.warnings[1].find("'a=b=c'"), std::string::npos);
  EXPECT_NE(parsed.warnings[2].find("pattern"), std::string::npos);
  EXPECT_FALSE(parsed.filter.has_pattern());

  EXPECT_TRUE(parse_log_filter("info,j4=debug/x").warnings.empty());
}

}  // namespace
}  // namespace j4::app
