// Seeds of the console_config target at the 16 KiB bound of the console's
// file: files of exactly kConsoleConfigMaxBytes bytes and of one more, as the
// desktop writes them (indented) and compact (whose indented rewrite no longer
// fits), and "create" replies whose configuration is written at exactly the
// bound and at one byte more (refused before anything is written).

#include "portable/console_config.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <functional>

#include "core/util/json.hpp"
#include "seeds/seed_files.hpp"

namespace {

namespace json = j4::core::json;
namespace portable = j4::portable;
using j4::fuzz::Seed;
using j4::fuzz::seed_check;

using Measure = std::function<std::size_t(const portable::ConsoleConfig&)>;

// The lengths the preparation's configuration has beside the reply's texts:
// base64 of the 83-byte key document, the text of an Ed25519 public key.
constexpr std::size_t kPrivateKeyChars = 112;
constexpr std::size_t kHostKeyChars = 52;

portable::ConsoleConfig sample() {
  portable::ConsoleConfig config;
  config.base_url = "https://mesh-api.example";
  config.peer_id = "console-7";
  config.token = "j4p_console-7_" + std::string(43, 'A');
  config.private_key = std::string(kPrivateKeyChars, 'A');
  config.host_id = "desk-1";
  config.host_key = "ed25519:" + std::string(kHostKeyChars - 8, 'A');
  config.address = "192.168.1.20";
  config.port = 47877;
  config.label = "Travel console";
  return config;
}

// `text` of `config` grown (one byte a character) until `measure` gives `size`.
void grow(std::string& text, const portable::ConsoleConfig& config, const Measure& measure,
          std::size_t size) {
  const std::size_t now = measure(config);
  seed_check(now <= size, "the sample configuration is longer than the bound");
  text.append(size - now, 'L');
  seed_check(measure(config) == size, "a grown text did not grow its file by its length");
}

std::size_t written_size(const portable::ConsoleConfig& config) {
  return portable::write_console_config(config).size();
}

std::string compact(const portable::ConsoleConfig& config) {
  const auto parsed = json::parse_strict(portable::write_console_config(config));
  seed_check(parsed.has_value(), "a written configuration is not JSON");
  return json::dump(*parsed);
}

Seed written_file(const char* name, std::size_t size) {
  portable::ConsoleConfig config = sample();
  grow(config.label, config, written_size, size);
  return {name, portable::write_console_config(config)};
}

Seed compact_file(const char* name, std::size_t size) {
  portable::ConsoleConfig config = sample();
  grow(
      config.label, config, [](const auto& c) { return compact(c).size(); }, size);
  seed_check(written_size(config) > portable::kConsoleConfigMaxBytes,
             "a compact file at the bound is rewritten within it");
  return {name, compact(config)};
}

// A "create" reply as check_create_reply reads its input: the label, address,
// base address and program from the front, the port and the choice of check
// from the back, the reply between them.
Seed create_reply(const char* name, std::size_t written) {
  portable::ConsoleConfig config = sample();
  grow(config.token, config, written_size, written);
  const json::Json reply = {
      {"peerId", config.peer_id}, {"token", config.token}, {"hostId", config.host_id}};
  const std::string program = "MZ console";
  std::string bytes = j4::fuzz::provider_string(config.label) +
                      j4::fuzz::provider_string(config.address) +
                      j4::fuzz::provider_string(config.base_url) +
                      j4::fuzz::provider_string(program) + json::dump(reply);
  bytes += static_cast<char>(config.port & 0xff);
  bytes += static_cast<char>(config.port >> 8);
  bytes += '\0';  // check_create_reply

  FuzzedDataProvider input(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  seed_check(!input.ConsumeBool(), "the seed does not choose the create reply");
  seed_check(input.ConsumeRandomLengthString(64) == config.label, "label");
  seed_check(input.ConsumeRandomLengthString(64) == config.address, "address");
  seed_check(input.ConsumeIntegral<std::uint16_t>() == config.port, "port");
  seed_check(input.ConsumeRandomLengthString(64) == config.base_url, "base address");
  seed_check(input.ConsumeRandomLengthString(20'000) == program, "program");
  seed_check(input.ConsumeRemainingBytesAsString() == json::dump(reply), "reply");
  return {name, std::move(bytes)};
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::size_t kBound = portable::kConsoleConfigMaxBytes;
  return j4::fuzz::write_seeds(
      argc, argv,
      {written_file("file_at_bound", kBound), written_file("file_past_bound", kBound + 1),
       compact_file("compact_file_at_bound", kBound),
       create_reply("create_written_at_bound", kBound),
       create_reply("create_written_past_bound", kBound + 1)});
}
