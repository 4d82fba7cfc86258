// Seeds of the ollama_replies target at the 1 MiB bound of a streamed chat
// line: a stream whose first line is exactly kMaxChatLineBytes long before its
// line feed, then the final line, and the same with the first line one byte
// longer (which ends the stream as a bad response).

#include "core/util/json.hpp"
#include "relay/ollama_chat.hpp"
#include "seeds/seed_files.hpp"

namespace {

namespace json = j4::core::json;
using j4::fuzz::Seed;
using j4::fuzz::seed_check;

Seed stream(const char* name, std::size_t first_line) {
  json::Json line = {{"message", {{"role", "assistant"}, {"content", ""}}}, {"done", false}};
  const std::size_t bare = json::dump(line).size();
  seed_check(bare <= first_line, "a chat line is longer than the bound");
  line["message"]["content"] = std::string(first_line - bare, 'x');
  const std::string text = json::dump(line);
  seed_check(text.size() == first_line, "the chat line is not of the length asked for");
  const json::Json last = {{"done", true}, {"done_reason", "stop"}, {"eval_count", 1}};
  return {name, text + "\n" + json::dump(last) + "\n"};
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::size_t kBound = j4::relay::kMaxChatLineBytes;
  return j4::fuzz::write_seeds(
      argc, argv, {stream("line_at_bound", kBound), stream("line_past_bound", kBound + 1)});
}
