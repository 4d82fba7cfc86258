/*
 * Checks sync_ollama_address against a table of rows, each giving a starting address, source and
 * remembered refusal, a proposed address or none, and the status, `changed` flag and event list
 * expected afterwards. Every row also checks the error stamp: last_error and last_failure_ms must
 * be set, to OllamaUrlNotLoopback and the given time, exactly when the row expects a refusal event
 * first.
 */
#include "relay/ollama_address_sync.hpp"

#include <gtest/gtest.h>

namespace j4::relay {
namespace {

using namespace daemon_event;

// The address every cleared or refused row falls back to; rows that propose this same text show it
// is compared as text, not treated as "no proposal".
constexpr const char* kDefault = "http://localhost:11434";
// Passed as the current time and expected back as last_failure_ms, so the stamp is the time handed
// in, not one read from a clock.
constexpr std::int64_t kNow = 1'700'000'123'000;

// The three status fields the sync reads and writes; `rejected` is the refused proposal kept while
// the source is RejectedSynced.
struct Address {
  std::string url;
  OllamaSource source;
  std::optional<std::string> rejected;
};

// Only these three fields are set, so last_error and last_failure_ms start empty and the checks
// after the call see only what the sync itself wrote.
RelayStatus status_at(const Address& address) {
  RelayStatus status;
  status.ollama_url = address.url;
  status.ollama_source = address.source;
  status.rejected_synced_url = address.rejected;
  return status;
}

// `proposal` is nullopt for "no address proposed"; `events` is compared as an ordered vector, so
// the order of two events in one row matters.
struct SyncCase {
  const char* name;
  Address before;
  std::optional<std::string> proposal;
  Address after;
  bool changed;
  std::vector<DaemonEvent> events;
};

// Across the table `changed` is true exactly when the URL text differs before and after; a source
// change alone (for example RejectedSynced to Default on kDefault) leaves it false.
TEST(OllamaAddressSyncTest, EveryRowOfTheRules) {
  const std::string lan = "http://10.0.0.5:11434";
  const std::string loop = "http://127.0.0.1:11500";
  // Bracketed IPv6 loopback with a trailing slash, so loopback is not only 127.0.0.1.
  const std::string other_loop = "http://[::1]:11600/";
  // An empty OllamaSynced{} is expected whenever a Synced or RejectedSynced source is left, and a
  // repeat of the refusal already remembered emits nothing.
  const SyncCase cases[] = {
      {"pinned ignores proposals",
       {"http://gpu.lan:1", OllamaSource::Pinned, {}},
       lan,
       {"http://gpu.lan:1", OllamaSource::Pinned, {}},
       false,
       {}},
      {"pinned ignores no proposal",
       {"http://gpu.lan:1", OllamaSource::Pinned, {}},
       std::nullopt,
       {"http://gpu.lan:1", OllamaSource::Pinned, {}},
       false,
       {}},
      {"default stays default",
       {kDefault, OllamaSource::Default, {}},
       std::nullopt,
       {kDefault, OllamaSource::Default, {}},
       false,
       {}},
      {"a synced address is cleared",
       {loop, OllamaSource::Synced, {}},
       std::nullopt,
       {kDefault, OllamaSource::Default, {}},
       true,
       {OllamaSynced{}}},
      {"a refused proposal is forgotten",
       {kDefault, OllamaSource::RejectedSynced, lan},
       std::nullopt,
       {kDefault, OllamaSource::Default, {}},
       false,
       {OllamaSynced{}}},
      {"synced and the same",
       {loop, OllamaSource::Synced, {}},
       loop,
       {loop, OllamaSource::Synced, {}},
       false,
       {}},
      {"the default proposed while on it",
       {kDefault, OllamaSource::Default, {}},
       kDefault,
       {kDefault, OllamaSource::Synced, {}},
       false,
       {OllamaSynced{kDefault}}},
      {"the default proposed after a refusal",
       {kDefault, OllamaSource::RejectedSynced, lan},
       kDefault,
       {kDefault, OllamaSource::Synced, {}},
       false,
       {OllamaSynced{kDefault}}},
      {"a new loopback address",
       {kDefault, OllamaSource::Default, {}},
       loop,
       {loop, OllamaSource::Synced, {}},
       true,
       {OllamaSynced{loop}}},
      {"another loopback address",
       {loop, OllamaSource::Synced, {}},
       other_loop,
       {other_loop, OllamaSource::Synced, {}},
       true,
       {OllamaSynced{other_loop}}},
      {"a loopback address after a refusal",
       {kDefault, OllamaSource::RejectedSynced, lan},
       loop,
       {loop, OllamaSource::Synced, {}},
       true,
       {OllamaSynced{loop}}},
      {"compared byte for byte",
       {loop, OllamaSource::Synced, {}},
       loop + "/",
       {loop + "/", OllamaSource::Synced, {}},
       true,
       {OllamaSynced{loop + "/"}}},
      {"first refusal on the default",
       {kDefault, OllamaSource::Default, {}},
       lan,
       {kDefault, OllamaSource::RejectedSynced, lan},
       false,
       {OllamaUrlNotLoopback{lan}}},
      {"the same refusal again",
       {kDefault, OllamaSource::RejectedSynced, lan},
       lan,
       {kDefault, OllamaSource::RejectedSynced, lan},
       false,
       {}},
      {"another refusal",
       {kDefault, OllamaSource::RejectedSynced, lan},
       "http://10.0.0.6",
       {kDefault, OllamaSource::RejectedSynced, "http://10.0.0.6"},
       false,
       {OllamaUrlNotLoopback{"http://10.0.0.6"}}},
      {"a refusal while synced",
       {loop, OllamaSource::Synced, {}},
       lan,
       {kDefault, OllamaSource::RejectedSynced, lan},
       true,
       {OllamaUrlNotLoopback{lan}, OllamaSynced{}}},
      {"a refusal while synced to the default text",
       {kDefault, OllamaSource::Synced, {}},
       lan,
       {kDefault, OllamaSource::RejectedSynced, lan},
       false,
       {OllamaUrlNotLoopback{lan}, OllamaSynced{}}},
  };
  for (const auto& c : cases) {
    // Names the row in every failure message, since all rows share one test.
    SCOPED_TRACE(c.name);
    RelayStatus status = status_at(c.before);
    const auto result = sync_ollama_address(status, c.proposal, kNow);
    EXPECT_EQ(status.ollama_url, c.after.url);
    EXPECT_EQ(status.ollama_source, c.after.source);
    EXPECT_EQ(status.rejected_synced_url, c.after.rejected);
    EXPECT_EQ(result.changed, c.changed);
    EXPECT_EQ(result.events, c.events);
    // Derived from the expected events, not the result: "the same refusal again" expects no
    // events, so a repeated refusal must leave the error fields empty rather than restamp them.
    const bool refused_now =
        !c.events.empty() && std::holds_alternative<OllamaUrlNotLoopback>(c.events.front());
    EXPECT_EQ(status.last_error,
              refused_now ? std::optional(RelayErrorCode::OllamaUrlNotLoopback) : std::nullopt);
    EXPECT_EQ(status.last_failure_ms, refused_now ? std::optional(kNow) : std::nullopt);
  }
}

}  // namespace
}  // namespace j4::relay
