#pragma once
// The fixed beginning of every ORVO ingest token, shown in the pairing hint.
// The program never checks a token against it.

#include <string_view>

namespace j4::release {

inline constexpr std::string_view kIngestTokenPrefix = "orvo_";

}  // namespace j4::release
