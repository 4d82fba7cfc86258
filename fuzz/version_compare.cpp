// Version texts: "is newer" is a strict order on the texts that parse
// (irreflexive, asymmetric, transitive), and a parsed version core spells back
// to a text that parses to it. The update manifest: its published version is
// the text at artifacts[0].version, read the same whatever the spelling of the
// JSON and from a manifest that holds only it.

#include <fuzzer/FuzzedDataProvider.h>

#include "core/util/json.hpp"
#include "fuzz_check.hpp"
#include "release/build_version.hpp"
#include "release/update_manifest.hpp"

namespace {

namespace release = j4::release;

void check_core(std::string_view text) {
  const auto core = release::parse_version_core(text);
  if (!core) return;
  const std::string spelt = std::to_string(core->major) + "." + std::to_string(core->minor) + "." +
                            std::to_string(core->patch);
  FUZZ_CHECK(release::parse_version_core(spelt) == core);
}

void check_build(std::string_view text) {
  const auto build = release::parse_build_version(text);
  if (!build) return;
  FUZZ_CHECK(build->core.find("+preview") == std::string::npos);
  if (!build->build) FUZZ_CHECK(build->core.find('+') == std::string::npos);
}

void check_manifest(std::string_view body) {
  namespace json = j4::core::json;
  const auto version = release::parse_update_manifest(body);
  const auto parsed = json::parse_strict(body);
  if (!parsed) {
    FUZZ_CHECK(!version);
    return;
  }
  FUZZ_CHECK(release::parse_update_manifest(json::dump(*parsed)) == version);
  if (!version) return;
  const json::Json* artifacts = json::get_array(*parsed, "artifacts");
  FUZZ_CHECK(artifacts != nullptr && !artifacts->empty());
  FUZZ_CHECK(json::get_string(artifacts->front(), "version") == version);
  const json::Json alone = {
      {"artifacts", json::Json::array({json::Json::object({{"version", *version}})})}};
  FUZZ_CHECK(release::parse_update_manifest(json::dump(alone)) == version);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_manifest(j4::fuzz::as_text({data, size}));
  FuzzedDataProvider input(data, size);
  const std::string a = input.ConsumeRandomLengthString(64);
  const std::string b = input.ConsumeRandomLengthString(64);
  const std::string c = input.ConsumeRemainingBytesAsString();
  for (const std::string* text : {&a, &b, &c}) {
    check_core(*text);
    check_build(*text);
    FUZZ_CHECK(!release::is_newer_version(*text, *text));
  }
  const bool ab = release::is_newer_version(a, b);
  const bool bc = release::is_newer_version(b, c);
  FUZZ_CHECK(!(ab && release::is_newer_version(b, a)));
  if (ab && bc) FUZZ_CHECK(release::is_newer_version(a, c));
  return 0;
}
