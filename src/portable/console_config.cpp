/*
 * Writes, and strictly reads, the console configuration JSON. The writer builds an
 * insertion-ordered object so keys come out in kKeys order. The reader checks the size, parses,
 * rejects unknown and missing keys and range-checks the two integers. It then fills the eight text
 * fields from a table of key-to-member pointers. The version is compared last, so a file of the
 * wrong shape reports invalid_json before console_version_unsupported.
 */
#include "portable/console_config.hpp"

#include <array>
#include <limits>

#include "core/util/json.hpp"

namespace j4::portable {
namespace {

namespace json = core::json;

// This list checks both unknown and missing keys, and it matches the writer's order.
constexpr std::array<std::string_view, 10> kKeys = {"version",    "baseUrl", "peerId",  "token",
                                                    "privateKey", "hostId",  "hostKey", "address",
                                                    "port",       "label"};

std::unexpected<core::Error> invalid(std::string problem) {
  return std::unexpected(core::Error::code("invalid_json").with_context(std::move(problem)));
}

bool is_known_key(const std::string& key) {
  for (const std::string_view known : kKeys) {
    if (key == known) return true;
  }
  return false;
}

}  // namespace

std::string write_console_config(const ConsoleConfig& config) {
  json::OrderedJson document = json::OrderedJson::object();
  document["version"] = config.version;
  document["baseUrl"] = config.base_url;
  document["peerId"] = config.peer_id;
  document["token"] = config.token;
  document["privateKey"] = config.private_key;
  document["hostId"] = config.host_id;
  document["hostKey"] = config.host_key;
  document["address"] = config.address;
  document["port"] = config.port;
  document["label"] = config.label;
  // Indents by two spaces, writes non-ASCII as UTF-8 rather than escapes, and replaces invalid
  // UTF-8 instead of throwing.
  return document.dump(2, ' ', false, json::OrderedJson::error_handler_t::replace);
}

core::Result<ConsoleConfig> read_console_config(std::string_view text) {
  // The size is checked before parsing, so an oversized file is never parsed; exactly
  // kConsoleConfigMaxBytes still passes.
  if (text.size() > kConsoleConfigMaxBytes) return core::fail_code("console_config_invalid");
  auto parsed = json::parse_strict(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const json::Json& document = *parsed;
  if (!document.is_object()) return invalid("the configuration is not a JSON object");
  for (const auto& [key, value] : document.items()) {
    if (!is_known_key(key)) return invalid("unknown key \"" + key + "\"");
  }
  for (const std::string_view key : kKeys) {
    if (json::member(document, key) == nullptr) {
      return invalid("missing key \"" + std::string(key) + "\"");
    }
  }

  ConsoleConfig config;
  const auto version = json::get_u64(document, "version");
  // A value that passes as unsigned but exceeds 4294967295, such as 4294967297, is refused here.
  if (!version || *version > std::numeric_limits<std::uint32_t>::max()) {
    return invalid("\"version\" is not an unsigned 32-bit integer");
  }
  const auto port = json::get_u64(document, "port");
  if (!port || *port > std::numeric_limits<std::uint16_t>::max()) {
    return invalid("\"port\" is not an unsigned 16-bit integer");
  }
  config.version = static_cast<std::uint32_t>(*version);
  config.port = static_cast<std::uint16_t>(*port);

  // Each pair maps a key to the member it fills, so one loop reads all eight texts.
  const std::pair<std::string_view, std::string*> texts[] = {
      {"baseUrl", &config.base_url}, {"peerId", &config.peer_id},
      {"token", &config.token},      {"privateKey", &config.private_key},
      {"hostId", &config.host_id},   {"hostKey", &config.host_key},
      {"address", &config.address},  {"label", &config.label},
  };
  for (const auto& [key, field] : texts) {
    auto value = json::get_string(document, key);
    if (!value) return invalid("\"" + std::string(key) + "\" is not a text");
    *field = std::move(*value);
  }
  // This is reached only when every key is present and of its type.
  if (config.version != kConsoleConfigVersion)
    return core::fail_code("console_version_unsupported");
  return config;
}

}  // namespace j4::portable
