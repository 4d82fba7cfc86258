// Ollama's replies: the tags, embedding and chat replies read the same whatever
// the spelling of their JSON and keep their limits (an embedding reads whole
// within a bound of its own count of values and not within one fewer, so the
// bound is met at any size); a streamed chat read in one piece and in any
// split of it ends the same, with the same output, told in deltas that add up
// to it. A streamed line whose content would take the output past its cap is
// refused whole, leaving the output as it was, and one that fits reads as it
// would into an empty output.

#include <cmath>

#include "core/util/json.hpp"
#include "fuzz_check.hpp"
#include "json_non_finite.hpp"
#include "relay/ollama_chat.hpp"
#include "relay/ollama_client.hpp"

namespace {

namespace json = j4::core::json;
namespace relay = j4::relay;

void check_replies(std::string_view body) {
  // Not when it holds a number beyond a double: that reads as infinite and is
  // written as null.
  std::optional<std::string> respelt;
  const auto parsed = json::parse_strict(body);
  if (parsed && !j4::fuzz::holds_non_finite(*parsed)) respelt = json::dump(*parsed);

  const auto tags = relay::parse_tags_reply(body);
  if (respelt) FUZZ_CHECK(relay::parse_tags_reply(*respelt) == tags);
  if (tags) {
    FUZZ_CHECK(tags->size() <= relay::kMaxListedModels);
    for (const auto& model : *tags) FUZZ_CHECK(model.status == relay::ModelStatus::Ready);
  }

  const auto embedding = relay::parse_embedding_reply(body);
  if (respelt) FUZZ_CHECK(relay::parse_embedding_reply(*respelt) == embedding);
  if (embedding) {
    for (double value : *embedding) FUZZ_CHECK(std::isfinite(value));
    // The bound on a job's values, at this reply's size: all of it within
    // its own count, nothing of it within one fewer.
    FUZZ_CHECK(relay::parse_embedding_reply(body, embedding->size()) == embedding);
    if (!embedding->empty()) FUZZ_CHECK(!relay::parse_embedding_reply(body, embedding->size() - 1));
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

struct LineRun {
  relay::ChatLineStatus status;
  relay::ChatFinal final;
  std::string told;
};

LineRun read_line(std::string_view line, std::string& output) {
  LineRun run;
  const relay::ChatLineResult result = relay::parse_chat_line(
      line, output, [&](std::string_view delta, std::string_view) { run.told += delta; });
  run.status = result.status;
  run.final = result.final;
  return run;
}

void check_output_cap(std::string_view line) {
  std::string empty;
  const LineRun free = read_line(line, empty);
  FUZZ_CHECK(free.status != relay::ChatLineStatus::TooLong);
  FUZZ_CHECK(free.told == empty);
  // An output already near its cap, with room for less than, exactly, or
  // more than this line's content.
  static std::string output;
  const std::size_t content = empty.size();
  for (const std::size_t room :
       {content + 1, content, content - std::min<std::size_t>(content, 1)}) {
    output.resize(relay::kMaxChatOutputBytes - std::min(room, relay::kMaxChatOutputBytes), 'x');
    const std::size_t before = output.size();
    const LineRun near = read_line(line, output);
    if (content > room) {
      FUZZ_CHECK(near.status == relay::ChatLineStatus::TooLong);
      FUZZ_CHECK(output.size() == before && near.told.empty());
    } else {
      FUZZ_CHECK(near.status == free.status && near.final == free.final);
      FUZZ_CHECK(output.size() == before + content && output.ends_with(empty));
      FUZZ_CHECK(near.told == empty);
    }
    FUZZ_CHECK(output.size() <= relay::kMaxChatOutputBytes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_replies(j4::fuzz::as_text({data, size}));
  check_stream({data, size});
  check_output_cap(j4::fuzz::as_text({data, size}));
  return 0;
}
