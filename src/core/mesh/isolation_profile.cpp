/*
 * Converts isolation profiles to and from their stored text, and decides whether a profile lets a
 * given direction-and-capability grant take effect. Name and parse both go through one three-entry
 * text table, ordered by the enum's numbers.
 */
#include "core/mesh/isolation_profile.hpp"

#include <algorithm>
#include <array>

#include "core/util/enum_names.hpp"

namespace j4::core::mesh {
namespace {

constexpr std::array<std::string_view, 3> kProfileNames{"open", "capture_only", "remote_console"};

constexpr Grant kSendAudio{Direction::Send, Capability::Audio};

constexpr std::array<Grant, 4> kRemoteConsoleGrants{{
    {Direction::Receive, Capability::Audio},
    {Direction::Send, Capability::Audio},
    {Direction::Send, Capability::Input},
    {Direction::Receive, Capability::Screen},
}};

}  // namespace

std::string_view isolation_profile_name(IsolationProfile profile) {
  return enum_name(kProfileNames, profile);
}

std::optional<IsolationProfile> parse_isolation_profile(std::string_view text) {
  return enum_from_name<IsolationProfile>(kProfileNames, text);
}

// Open admits anything. CaptureOnly admits the one grant equal to kSendAudio. RemoteConsole does a
// linear search of its four listed grants, so (Receive, Audio) passes under RemoteConsole but
// fails under CaptureOnly.
bool profile_permits(IsolationProfile profile, Grant grant) {
  switch (profile) {
    case IsolationProfile::Open:
      return true;
    case IsolationProfile::CaptureOnly:
      return grant == kSendAudio;
    case IsolationProfile::RemoteConsole:
      return std::find(kRemoteConsoleGrants.begin(), kRemoteConsoleGrants.end(), grant) !=
             kRemoteConsoleGrants.end();
  }
  // Reached only for a value outside the three enumerators, which then permits nothing.
  return false;
}

}  // namespace j4::core::mesh
