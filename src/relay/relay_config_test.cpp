/*
 * Tests resolve_relay_config, may_follow_synced_url and ollama_source_name. Relay tests check the
 * precedence and trimming of the three relay candidates against a padded default. A parameterised
 * suite runs each OllamaCase with only the Ollama fields in play, compares the whole RelayConfig,
 * and checks two invariants in every case. The length tests build addresses of exactly
 * kMaxProposedOllamaUrlBytes from a 17-byte prefix.
 */
#include "relay/relay_config.hpp"

#include <gtest/gtest.h>

#include <string>

namespace j4::relay {
namespace {

// Padded with spaces on both sides so the fallback test shows that the default is trimmed.
constexpr std::string_view kDefaultRelay = " https://ai-relay-api.example ";

TEST(ResolveRelayConfigTest, RelayAddressIsFirstNonBlankCandidate) {
  RelayConfigInput input;
  // Spaces and an ideographic space (U+3000) count as blank, so this candidate is skipped; the
  // null second one is skipped too.
  input.relay_candidates[0] = "  \u3000";
  input.relay_candidates[1] = std::nullopt;
  input.relay_candidates[2] = " https://relay.example/ ";
  EXPECT_EQ(resolve_relay_config(input, kDefaultRelay).relay_url, "https://relay.example/");

  input.relay_candidates[1] = "second";
  // Once the second candidate is non-blank it wins over the third: order decides, not content.
  EXPECT_EQ(resolve_relay_config(input, kDefaultRelay).relay_url, "second");
}

TEST(ResolveRelayConfigTest, RelayFallsBackToTrimmedDefault) {
  RelayConfigInput input;
  input.relay_candidates[0] = "";
  input.relay_candidates[2] = " ";
  // Empty and all-space candidates and a null middle one leave no relay address, so the default is
  // used with its padding trimmed.
  EXPECT_EQ(resolve_relay_config(input, kDefaultRelay).relay_url, "https://ai-relay-api.example");
}

struct OllamaCase {
  const char* name;
  std::optional<std::string> pinned0;
  std::optional<std::string> pinned1;
  std::optional<std::string> synced;
  RelayConfig expected;  // relay_url is ignored
};

// Failure messages show only the case name instead of every field.
void PrintTo(const OllamaCase& c, std::ostream* os) { *os << c.name; }

class ResolveOllamaTest : public ::testing::TestWithParam<OllamaCase> {};

TEST_P(ResolveOllamaTest, PicksTheOllamaAddress) {
  const auto& c = GetParam();
  RelayConfigInput input;
  input.pinned_candidates[0] = c.pinned0;
  input.pinned_candidates[1] = c.pinned1;
  input.synced = c.synced;
  // The relay default "r" plays no part here; relay_url is cleared next so the comparison with
  // expected, whose relay_url is empty, covers only the Ollama fields.
  auto config = resolve_relay_config(input, "r");
  config.relay_url.clear();
  EXPECT_EQ(config, c.expected);
  // The invariants hold in every case.
  EXPECT_EQ(config.rejected_synced_url.has_value(),
            config.ollama_source == OllamaSource::RejectedSynced);
  // Whenever the synced address was refused, or no address was given at all, the default Ollama
  // address is in use.
  if (config.ollama_source == OllamaSource::RejectedSynced ||
      config.ollama_source == OllamaSource::Default) {
    EXPECT_EQ(config.ollama_url, kDefaultOllamaUrl);
  }
}

// A std::string copy of the default, so it can fill RelayConfig::ollama_url in the braced expected
// values below.
const std::string kDefaultOllamaUrlText(kDefaultOllamaUrl);

// The last lambda turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveOllamaTest,
    ::testing::Values(
        OllamaCase{"pinned_wins_over_synced",
                   " http://gpu-box:11434 ",
                   std::nullopt,
                   "http://127.0.0.1:11434",
                   {"", "http://gpu-box:11434", std::nullopt, OllamaSource::Pinned}},
        OllamaCase{"pinned_need_not_be_an_address",
                   "not an address",
                   std::nullopt,
                   "http://10.0.0.5",
                   {"", "not an address", std::nullopt, OllamaSource::Pinned}},
        OllamaCase{"second_pinned_candidate",
                   " ",
                   "http://x:1",
                   std::nullopt,
                   {"", "http://x:1", std::nullopt, OllamaSource::Pinned}},
        OllamaCase{"loopback_synced_kept_unchanged",
                   std::nullopt,
                   " ",
                   " http://127.0.0.1:11434/ ",
                   {"", "http://127.0.0.1:11434/", std::nullopt, OllamaSource::Synced}},
        OllamaCase{
            "lan_synced_rejected",
            std::nullopt,
            std::nullopt,
            " http://10.0.0.5:11434 ",
            {"", kDefaultOllamaUrlText, "http://10.0.0.5:11434", OllamaSource::RejectedSynced}},
        // A stored synced address of megabytes (saved before addresses were
        // bounded) is refused, and kept only cut.
        OllamaCase{"huge_loopback_synced_rejected",
                   std::nullopt,
                   std::nullopt,
                   "http://localhost:" + std::string(4'000'000, '1'),
                   {"", kDefaultOllamaUrlText,
                    "http://localhost:" + std::string(kMaxProposedOllamaUrlBytes - 17, '1') + "…",
                    OllamaSource::RejectedSynced}},
        OllamaCase{"loopback_synced_at_the_bound_kept",
                   std::nullopt,
                   std::nullopt,
                   "http://localhost:" + std::string(kMaxProposedOllamaUrlBytes - 17, '1'),
                   {"", "http://localhost:" + std::string(kMaxProposedOllamaUrlBytes - 17, '1'),
                    std::nullopt, OllamaSource::Synced}},
        OllamaCase{"blank_synced_is_default",
                   std::nullopt,
                   std::nullopt,
                   " \t",
                   {"", kDefaultOllamaUrlText, std::nullopt, OllamaSource::Default}},
        OllamaCase{"nothing_is_default",
                   std::nullopt,
                   std::nullopt,
                   std::nullopt,
                   {"", kDefaultOllamaUrlText, std::nullopt, OllamaSource::Default}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MayFollowSyncedUrlTest, TakesLoopbackAddressesUpToTheBound) {
  const std::string at_bound =
      "http://127.0.0.1:" + std::string(kMaxProposedOllamaUrlBytes - 17, '1');
  ASSERT_EQ(at_bound.size(), kMaxProposedOllamaUrlBytes);
  EXPECT_TRUE(may_follow_synced_url(at_bound));
  // One byte over the bound is refused even though the address is still loopback.
  EXPECT_FALSE(may_follow_synced_url(at_bound + "1"));
  // What the reply reader kept of a longer one, cut inside a 4-byte sequence.
  const std::string cut = at_bound.substr(0, kMaxProposedOllamaUrlBytes - 3) + "…";
  ASSERT_EQ(cut.size(), kMaxProposedOllamaUrlBytes);
  EXPECT_FALSE(may_follow_synced_url(cut));
  EXPECT_TRUE(may_follow_synced_url("http://localhost:11434"));
  // A private LAN address is refused even at a normal length.
  EXPECT_FALSE(may_follow_synced_url("http://10.0.0.5:11434"));
}

TEST(OllamaSourceTest, Names) {
  EXPECT_EQ(ollama_source_name(OllamaSource::Pinned), "pinned");
  EXPECT_EQ(ollama_source_name(OllamaSource::Synced), "synced");
  EXPECT_EQ(ollama_source_name(OllamaSource::Default), "default");
  EXPECT_EQ(ollama_source_name(OllamaSource::RejectedSynced), "rejected_synced");
  EXPECT_EQ(kDefaultOllamaUrl.size(), 22u);
}

}  // namespace
}  // namespace j4::relay
