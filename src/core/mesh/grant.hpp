#pragma once
// What a mesh grant is made of: a capability and the direction it flows in,
// with their fixed wire texts. Pure: no I/O.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace j4::core::mesh {

// The numbers are fixed; the texts are case-sensitive.
enum class Capability : std::uint8_t {
  Clipboard = 0,  // "clipboard"
  Audio = 1,      // "audio"
  Files = 2,      // "files"
  Headset = 3,    // "headset"
  Screen = 4,     // "screen"
  Input = 5,      // "input"
};

enum class Direction : std::uint8_t {
  Send = 0,     // "send": from this computer to the other peer
  Receive = 1,  // "receive": from the other peer to this computer
};

// A permission for one capability in one direction.
struct Grant {
  Direction direction;
  Capability capability;

  friend bool operator==(const Grant&, const Grant&) = default;
};

// The text of a capability ("clipboard" ...).
std::string_view capability_name(Capability capability);
// The capability whose text is exactly `text`, or nothing.
std::optional<Capability> parse_capability(std::string_view text);

// "send" or "receive".
std::string_view direction_name(Direction direction);
// The direction whose text is exactly `text`, or nothing.
std::optional<Direction> parse_direction(std::string_view text);

// The wire form: capability text, a colon, direction text ("audio:send").
std::string grant_text(Grant grant);
// Reads the wire form. The text is split at its first colon; both sides must
// match exactly (no trimming, no case folding), else nothing.
std::optional<Grant> parse_grant(std::string_view text);
// The grants of `texts` in list order; texts that do not parse are dropped and
// duplicates are kept.
std::vector<Grant> parse_grant_list(std::span<const std::string> texts);

}  // namespace j4::core::mesh
