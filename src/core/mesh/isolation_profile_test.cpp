/*
 * Pins the profile texts and numbers, and checks profile_permits against every direction and
 * capability pair.
 */
#include "core/mesh/isolation_profile.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace j4::core::mesh {
namespace {

// Builds 12 grants: capabilities 0 to 5, each in directions 0 and 1. A capability numbered above 5
// would go untested.
std::vector<Grant> all_grants() {
  std::vector<Grant> grants;
  for (int c = 0; c < 6; ++c) {
    for (int d = 0; d < 2; ++d) {
      grants.push_back({static_cast<Direction>(d), static_cast<Capability>(c)});
    }
  }
  return grants;
}

TEST(IsolationProfile, TextsRoundTripAndParseExactly) {
  const std::pair<IsolationProfile, std::string_view> profiles[] = {
      {IsolationProfile::Open, "open"},
      {IsolationProfile::CaptureOnly, "capture_only"},
      {IsolationProfile::RemoteConsole, "remote_console"},
  };
  int number = 0;
  for (const auto& [profile, text] : profiles) {
    // The list order doubles as the fixed numbering, so the profiles must be 0, 1 and 2 in this
    // order.
    EXPECT_EQ(static_cast<int>(profile), number++);
    EXPECT_EQ(isolation_profile_name(profile), text);
    EXPECT_EQ(parse_isolation_profile(text), profile);
  }
  // Parsing is exact: a case change, a trailing space, a hyphen instead of an underscore, empty
  // text and a bare prefix all give nothing.
  for (std::string_view text : {"Open", "open ", "capture-only", "", "remote"}) {
    EXPECT_FALSE(parse_isolation_profile(text)) << '"' << text << '"';
  }
}

TEST(IsolationProfile, PermitsExactlyTheGrantsOfEachProfile) {
  const std::vector<Grant> capture_only{{Direction::Send, Capability::Audio}};
  const std::vector<Grant> remote_console{{Direction::Receive, Capability::Audio},
                                          {Direction::Send, Capability::Audio},
                                          {Direction::Send, Capability::Input},
                                          {Direction::Receive, Capability::Screen}};
  // The expected lists are restated here rather than taken from kRemoteConsoleGrants, so an edit
  // to either side makes the test fail.
  auto listed = [](const std::vector<Grant>& list, Grant grant) {
    return std::find(list.begin(), list.end(), grant) != list.end();
  };
  for (const Grant grant : all_grants()) {
    // Labels a failing grant as capability/direction numbers.
    SCOPED_TRACE(testing::Message() << int(grant.capability) << '/' << int(grant.direction));
    EXPECT_TRUE(profile_permits(IsolationProfile::Open, grant));
    EXPECT_EQ(profile_permits(IsolationProfile::CaptureOnly, grant), listed(capture_only, grant));
    EXPECT_EQ(profile_permits(IsolationProfile::RemoteConsole, grant),
              listed(remote_console, grant));
  }
}

}  // namespace
}  // namespace j4::core::mesh
