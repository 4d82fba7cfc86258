#pragma once
// Isolation profiles: the fixed limit on which grants can ever take effect on
// this peer, whatever its policy lists. Pure: no I/O.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/mesh/grant.hpp"

namespace j4::core::mesh {

// Stored and sent as text; the numbers are fixed.
enum class IsolationProfile : std::uint8_t {
  Open = 0,           // "open": every grant
  CaptureOnly = 1,    // "capture_only": (send, audio) alone
  RemoteConsole = 2,  // "remote_console": the four grants a console session needs
};

// "open", "capture_only" or "remote_console".
std::string_view isolation_profile_name(IsolationProfile profile);
// The profile whose text is exactly `text` (case-sensitive), or nothing.
std::optional<IsolationProfile> parse_isolation_profile(std::string_view text);

// True when the profile lets the grant take effect.
bool profile_permits(IsolationProfile profile, Grant grant);

}  // namespace j4::core::mesh
