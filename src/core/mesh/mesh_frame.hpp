#pragma once
// One message of the mesh link: a kind, a short name and a payload.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace j4::core::mesh {

// Frame kinds run from 0 to 5; every frame this system builds has kind 1.
using MeshFrameKind = std::uint8_t;
inline constexpr MeshFrameKind kLinkFrameKind = 1;
inline constexpr MeshFrameKind kMaxMeshFrameKind = 5;

inline constexpr std::size_t kMaxFrameNameSize = 255;
inline constexpr std::size_t kMaxFramePayloadSize = 262'144;

struct MeshFrame {
  MeshFrameKind kind = kLinkFrameKind;
  std::string name;                   // UTF-8, at most kMaxFrameNameSize bytes
  std::vector<std::uint8_t> payload;  // at most kMaxFramePayloadSize bytes
  friend bool operator==(const MeshFrame&, const MeshFrame&) = default;
};

}  // namespace j4::core::mesh
