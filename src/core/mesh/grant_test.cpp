/*
 * Tests the grant texts: each capability and direction against its fixed number and text, and
 * exact, case-sensitive matching. It also covers the capability-colon-direction form with its
 * refusals, a round trip over every pair, and the list parser's order, duplicates and drops.
 */
#include "core/mesh/grant.hpp"

#include <gtest/gtest.h>

namespace j4::core::mesh {
namespace {

TEST(Grant, EveryCapabilityAndDirectionRoundTripsWithItsFixedNumber) {
  const std::pair<Capability, std::string_view> capabilities[] = {
      {Capability::Clipboard, "clipboard"}, {Capability::Audio, "audio"},
      {Capability::Files, "files"},         {Capability::Headset, "headset"},
      {Capability::Screen, "screen"},       {Capability::Input, "input"},
  };
  int number = 0;
  for (const auto& [capability, text] : capabilities) {
    // The array follows the enum numbers in order, so the counter checks each fixed number.
    EXPECT_EQ(static_cast<int>(capability), number++);
    EXPECT_EQ(capability_name(capability), text);
    EXPECT_EQ(parse_capability(text), capability);
  }
  EXPECT_EQ(direction_name(Direction::Send), "send");
  EXPECT_EQ(direction_name(Direction::Receive), "receive");
  EXPECT_EQ(parse_direction("send"), Direction::Send);
  EXPECT_EQ(parse_direction("receive"), Direction::Receive);
}

TEST(Grant, ParsersMatchTheWholeTextCaseSensitively) {
  for (std::string_view text : {"Audio", "audio ", " audio", "", "audi", "audios"}) {
    EXPECT_FALSE(parse_capability(text)) << '"' << text << '"';
  }
  for (std::string_view text : {"Send", "send ", "", "recv", "receive\n"}) {
    EXPECT_FALSE(parse_direction(text)) << '"' << text << '"';
  }
}

TEST(Grant, ParseGrantReadsCapabilityColonDirection) {
  struct Case {
    std::string_view text;
    std::optional<Grant> expected;
  };
  const Case cases[] = {
      {"audio:send", Grant{Direction::Send, Capability::Audio}},
      {"screen:receive", Grant{Direction::Receive, Capability::Screen}},
      {"clipboard:receive", Grant{Direction::Receive, Capability::Clipboard}},
      {"screen:receive ", std::nullopt},
      {"screen: receive", std::nullopt},
      {"audiosend", std::nullopt},
      {":send", std::nullopt},
      {"audio:", std::nullopt},
      {":", std::nullopt},
      {"Audio:send", std::nullopt},
      {"audio:Send", std::nullopt},
      {"audio:send:", std::nullopt},
      {"audio:send:receive", std::nullopt},
      {"send:audio", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // Cases fail for a stray space, wrong case, a missing side, swapped sides, or text after the
    // direction; splitting at the first colon leaves "send:receive" or "send:" as the direction.
    EXPECT_EQ(parse_grant(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(Grant, TextFormPutsTheCapabilityFirstAndRoundTrips) {
  EXPECT_EQ(grant_text({Direction::Send, Capability::Audio}), "audio:send");
  // Six capabilities by two directions covers all 12 grants.
  for (int c = 0; c < 6; ++c) {
    for (int d = 0; d < 2; ++d) {
      // Casting the loop counters relies on the numbers being the fixed 0 to 5 and 0 to 1.
      const Grant grant{static_cast<Direction>(d), static_cast<Capability>(c)};
      EXPECT_EQ(parse_grant(grant_text(grant)), grant);
    }
  }
}

TEST(Grant, ParseGrantListKeepsOrderAndDuplicatesAndDropsTheRest) {
  // "clipboard" has no colon and "AUDIO:SEND" has the wrong case, so both are dropped, while the
  // repeated "audio:send" stays.
  const std::vector<std::string> texts{"audio:send", "clipboard", "input:receive", "audio:send",
                                       "AUDIO:SEND"};
  const std::vector<Grant> expected{{Direction::Send, Capability::Audio},
                                    {Direction::Receive, Capability::Input},
                                    {Direction::Send, Capability::Audio}};
  EXPECT_EQ(parse_grant_list(texts), expected);
  // An empty list and a list of only bad texts both give no grants.
  EXPECT_TRUE(parse_grant_list({}).empty());
  const std::vector<std::string> junk{"x", "audio:", ":send"};
  EXPECT_TRUE(parse_grant_list(junk).empty());
}

}  // namespace
}  // namespace j4::core::mesh
