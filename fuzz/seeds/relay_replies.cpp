// Seeds of the relay_replies target at the bounds of an embedding job: a claim
// of kMaxEmbedInputs inputs of kMaxEmbedInputBytes in all (both bounds at
// once), and claims one input or one byte past them (each read as a job of
// another kind, which the bridge fails without calling Ollama).

#include "core/util/json.hpp"
#include "relay/relay_protocol.hpp"
#include "seeds/seed_files.hpp"

namespace {

namespace json = j4::core::json;
namespace relay = j4::relay;
using j4::fuzz::Seed;
using j4::fuzz::seed_check;

Seed claim(const char* name, std::vector<std::string> inputs) {
  const json::Json reply = {
      {"job",
       {{"jobId", "job-embed"},
        {"kind", "embed"},
        {"request", {{"modelId", "nomic-embed-text"}, {"input", std::move(inputs)}}}}}};
  return {name, json::dump(reply)};
}

// `count` inputs of `bytes` bytes in all, as even as they come.
std::vector<std::string> inputs_of(std::size_t count, std::size_t bytes) {
  seed_check(count > 0, "an embedding job without inputs");
  std::vector<std::string> inputs(count, std::string(bytes / count, 'e'));
  inputs.back().append(bytes % count, 'e');
  return inputs;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::size_t kInputs = relay::kMaxEmbedInputs;
  constexpr std::size_t kBytes = relay::kMaxEmbedInputBytes;
  return j4::fuzz::write_seeds(argc, argv,
                               {claim("embed_at_bounds", inputs_of(kInputs, kBytes)),
                                claim("embed_bytes_past_bound", inputs_of(kInputs, kBytes + 1)),
                                claim("embed_inputs_past_bound", inputs_of(kInputs + 1, kInputs))});
}
