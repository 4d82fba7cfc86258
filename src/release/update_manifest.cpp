/*
 * Reads the published version from a downloads manifest. It parses the body strictly, takes the
 * first element of the artifacts array and returns that element's version text if it fits the size
 * bound.
 */
#include "release/update_manifest.hpp"

#include "core/util/json.hpp"

namespace j4::release {

std::optional<std::string> parse_update_manifest(std::string_view body) {
  auto manifest = core::json::parse_strict(body);
  if (!manifest) return std::nullopt;
  const core::json::Json* artifacts = core::json::get_array(*manifest, "artifacts");
  if (artifacts == nullptr || artifacts->empty()) return std::nullopt;
  auto version = core::json::get_string(artifacts->front(), "version");
  // A version of exactly kMaxPublishedVersionBytes is still accepted, and one byte more rejects
  // the whole manifest.
  if (version && version->size() > kMaxPublishedVersionBytes) return std::nullopt;
  return version;
}

}  // namespace j4::release
