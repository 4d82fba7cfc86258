#pragma once
// The error codes every mesh operation reports. The numbers are fixed: peers,
// stored rows and texts refer to codes by number and by text.

#include <cstdint>
#include <optional>
#include <string_view>

namespace j4::core::mesh {

enum class MeshErrorCode : std::uint8_t {
  InvalidToken = 0,
  PeerRevoked = 1,
  CapabilityNotGranted = 2,
  IsolationProfileDenies = 3,
  PeerCapabilityMismatch = 4,
  SpaceMismatch = 5,
  PolicyStale = 6,
  PeerChanged = 7,
  PayloadTooLarge = 8,
  Forbidden = 9,
  TooManyRequests = 10,
  NotPaired = 11,
  PolicyExpired = 12,
  PeerUntrusted = 13,
  OsCaptureUnsupported = 14,
  OsPermissionMissing = 15,
  SourceOptedOut = 16,
  LanClientIsolated = 17,
  UdpBlocked = 18,
  PeerOffline = 19,
  AudioDirectUnavailable = 20,
  MeshDisabled = 21,
  IncompleteConfig = 22,
  MeshUnreachable = 23,
  ClipboardUnsupportedCompositor = 24,
  ClipboardHelperMissing = 25,
  ClipboardBackendNotCompiled = 26,
  ClipboardNoDisplayServer = 27,
  ClipboardEmpty = 28,
  NotImplementedYet = 29,
  SignalExpired = 30,
  DirectLinkUnavailable = 31,
  LinkProtocolError = 32,
  LinkKeyUnavailable = 33,
};

inline constexpr std::size_t kMeshErrorCodeCount = 34;

// The snake-case text of a code ("invalid_token" ...).
std::string_view mesh_error_code_name(MeshErrorCode code);

// The code whose text is exactly `text`, or nothing.
std::optional<MeshErrorCode> parse_mesh_error_code(std::string_view text);

// The Portuguese user message the Mesh screen shows for a code.
std::string_view mesh_error_message(MeshErrorCode code);

}  // namespace j4::core::mesh
