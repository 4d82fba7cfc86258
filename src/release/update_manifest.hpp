#pragma once
// The downloads site's manifest of published builds, of which the update
// check reads one value:
//
//   {"artifacts": [{"version": "<published version>", ...}, ...], ...}

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace j4::release {

// The longest published version a manifest may name: far more than any
// "major.minor.patch+preview<build>" needs. A longer one (a version with
// kilobytes of build metadata) makes the manifest invalid: nothing is sent,
// so that none of it reaches the status line or the account screen.
inline constexpr std::size_t kMaxPublishedVersionBytes = 64;

// The text at artifacts[0].version of a manifest; nothing when the body is
// not JSON or the value is missing, not a text, or longer than
// kMaxPublishedVersionBytes.
std::optional<std::string> parse_update_manifest(std::string_view body);

}  // namespace j4::release
