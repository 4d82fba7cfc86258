// Seeds of the mesh_sync target at the bounds of a sync round's refusals: a
// reply with exactly kMaxRefusedSignals refused signals and one with a signal
// more (counted, not kept), whose ids are kMaxKeptSignalIdBytes long, one
// byte longer, and cut inside a two-byte character.

#include "core/util/json.hpp"
#include "peer/mesh_sync_rules.hpp"
#include "seeds/seed_files.hpp"

namespace {

namespace json = j4::core::json;
namespace peer = j4::peer;
using j4::fuzz::Seed;

constexpr std::size_t kIdBytes = peer::kMaxKeptSignalIdBytes;

std::string signal_id(std::size_t index) {
  switch (index) {
    case 0:
      return std::string(kIdBytes, 'a');
    case 1:
      return std::string(kIdBytes + 1, 'b');
    case 2:
      return std::string(kIdBytes - 1, 'c') + "\xc3\xa9";  // "é" across the cut
    default:
      return "s-" + std::to_string(index);
  }
}

// A reply whose policy is taken and whose `count` signals are all refused
// (a capability that does not exist).
Seed reply(const char* name, std::size_t count) {
  json::Json signals = json::Json::array();
  for (std::size_t i = 0; i < count; ++i) {
    signals.push_back({{"signalId", signal_id(i)},
                       {"fromPeerId", "p2"},
                       {"kind", "offer"},
                       {"capability", "telepathy"},
                       {"payload", ""},
                       {"createdAt", nullptr},
                       {"expiresAt", "2024-03-09T07:06:00Z"}});
  }
  const json::Json body = {{"serverTime", "2024-03-09T07:05:00Z"},
                           {"nextSyncInSeconds", 30},
                           {"policy",
                            {{"profile", "open"},
                             {"grants", {"clipboard:send", "clipboard:receive"}},
                             {"policyVersion", 4},
                             {"expiresAt", "2024-03-09T08:05:00Z"}}},
                           {"signals", std::move(signals)}};
  return {name, json::dump(body)};
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::size_t kBound = peer::kMaxRefusedSignals;
  return j4::fuzz::write_seeds(
      argc, argv, {reply("refusals_at_bound", kBound), reply("refusals_past_bound", kBound + 1)});
}
