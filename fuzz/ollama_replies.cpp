// Ollama's replies: the tags, embedding and chat replies read the same whatever
// the spelling of their JSON and keep their limits; a streamed chat read in one
// piece and in any split of it ends the same, with the same output, told in
// deltas that add up to it.

#include <cmath>

#include "core/util/json.hpp"
#include "fuzz_check.hpp"
#include "relay/ollama_chat.hpp"
#include "relay/ollama_client.hpp"

namespace {

namespace json = j4::core::json;
namespace relay = j4::relay;

void check_replies(std::string_view body) {
  std::optional<std::string> respelt;
  if (const auto parsed = json::parse_strict(body)) respelt = json::dump(*parsed);

  const auto tags = relay::parse_tags_reply(body);
  if (respelt) FUZZ_CHECK(relay::parse_tags_reply(*respelt) == tags);
  if (tags) {
    FUZZ_CHECK(tags->size() <= relay::MAX_LISTED_MODELS);
    for (const auto& model : *tags) FUZZ_CHECK(model.status == relay::ModelStatus::Ready);
  }

  const auto embedding = relay::parse_embedding_reply(body);
  if (respelt) FUZZ_CHECK(relay::parse_embedding_reply(*respelt) == embedding);
  if (embedding) {
    for (double value : *embedding) FUZZ_CHECK(std::isfinite(value));
  }

  const auto chat = relay::parse_chat_reply(body);
  if (respelt) FUZZ_CHECK(relay::parse_chat_reply(*respelt) == chat);
}

struct StreamRun {
  relay::ChatStreamParser::State state;
  std::expected<relay::CompleteOutcome, relay::RelayErrorCode> outcome;
  std::string output;
};

template <typename Feed>
StreamRun run_stream(Feed&& feed) {
  std::string told;
  relay::ChatStreamParser parser([&](std::string_view delta, std::string_view output) {
    FUZZ_CHECK(!delta.empty());
    told += delta;
    FUZZ_CHECK(told == output);
  });
  feed(parser);
  const auto state = parser.finish();
  FUZZ_CHECK(state != relay::ChatStreamParser::State::Reading);
  FUZZ_CHECK(told == parser.output());
  return {state, parser.outcome(), parser.output()};
}

void check_stream(std::span<const std::uint8_t> input) {
  const std::string_view body = j4::fuzz::as_text(input);
  const StreamRun whole = run_stream([&](relay::ChatStreamParser& parser) { parser.feed(body); });
  const StreamRun split = run_stream([&](relay::ChatStreamParser& parser) {
    std::size_t offset = 0;
    for (std::size_t piece : j4::fuzz::split_points(input)) {
      parser.feed(body.substr(offset, piece));
      offset += piece;
    }
  });
  FUZZ_CHECK(whole.state == split.state);
  FUZZ_CHECK(whole.outcome == split.outcome);
  FUZZ_CHECK(whole.output == split.output);
  if (whole.outcome) FUZZ_CHECK(whole.outcome->output == whole.output);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_replies(j4::fuzz::as_text({data, size}));
  check_stream({data, size});
  return 0;
}
