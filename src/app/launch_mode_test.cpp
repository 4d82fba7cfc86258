/*
 * Checks launch_mode against a table of argument vectors. Only the first argument after the
 * program name chooses a mode, and it must match exactly. A different case, trailing or leading
 * characters, an empty string or an empty vector all give Desktop.
 */
#include "app/launch_mode.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace j4::app {
namespace {

TEST(LaunchMode, OnlyTheFirstArgumentCountsAndOnlyExactly) {
  const struct {
    std::vector<const char*> argv;
    LaunchMode expected;
  } cases[] = {
      {{"j4"}, LaunchMode::Desktop},
      {{"j4", "--print-identity"}, LaunchMode::PrintIdentity},
      {{"j4", "--uninstall-cleanup"}, LaunchMode::UninstallCleanup},
      {{"j4", "--print-identity", "--uninstall-cleanup"}, LaunchMode::PrintIdentity},
      {{"j4", "--verbose", "--print-identity"}, LaunchMode::Desktop},
      {{"j4", "--PRINT-IDENTITY"}, LaunchMode::Desktop},
      {{"j4", "--print-identity="}, LaunchMode::Desktop},
      {{"j4", " --uninstall-cleanup"}, LaunchMode::Desktop},
      {{"j4", ""}, LaunchMode::Desktop},
      {{}, LaunchMode::Desktop},
  };
  for (const auto& c : cases) {
    // Each case is labelled by its first argument, or by "(none)" when argv has no element at
    // index 1.
    SCOPED_TRACE(c.argv.size() > 1 ? c.argv[1] : "(none)");
    EXPECT_EQ(launch_mode(c.argv), c.expected);
  }
}

}  // namespace
}  // namespace j4::app
