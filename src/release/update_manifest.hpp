#pragma once
// The downloads site's manifest of published builds, of which the update
// check reads one value:
//
//   {"artifacts": [{"version": "<published version>", ...}, ...], ...}

#include <optional>
#include <string>
#include <string_view>

namespace j4::release {

// The text at artifacts[0].version of a manifest; nothing when the body is
// not JSON or the value is missing or not a text.
std::optional<std::string> parse_update_manifest(std::string_view body);

}  // namespace j4::release
