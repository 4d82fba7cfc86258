/*
 * Maps capabilities and directions to and from their wire texts through name tables, and builds
 * and reads the "capability:direction" grant form.
 */
#include "core/mesh/grant.hpp"

#include <array>

#include "core/util/enum_names.hpp"

namespace j4::core::mesh {
namespace {

// Indexed by the enumerations' numbers.
constexpr std::array<std::string_view, 6> kCapabilityNames{"clipboard", "audio",  "files",
                                                           "headset",   "screen", "input"};
// Send is 0 and Receive is 1, matching this order.
constexpr std::array<std::string_view, 2> kDirectionNames{"send", "receive"};

}  // namespace

std::string_view capability_name(Capability capability) {
  return enum_name(kCapabilityNames, capability);
}

std::optional<Capability> parse_capability(std::string_view text) {
  return enum_from_name<Capability>(kCapabilityNames, text);
}

std::string_view direction_name(Direction direction) {
  return enum_name(kDirectionNames, direction);
}

std::optional<Direction> parse_direction(std::string_view text) {
  return enum_from_name<Direction>(kDirectionNames, text);
}

std::string grant_text(Grant grant) {
  std::string out{capability_name(grant.capability)};
  out += ':';
  out += direction_name(grant.direction);
  return out;
}

std::optional<Grant> parse_grant(std::string_view text) {
  // The text is split at the first colon only, so "audio:send:" leaves "send:" as the direction
  // text, which fails.
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto capability = parse_capability(text.substr(0, colon));
  const auto direction = parse_direction(text.substr(colon + 1));
  if (!capability || !direction) return std::nullopt;
  // Grant lists the direction first, unlike the text form.
  return Grant{*direction, *capability};
}

std::vector<Grant> parse_grant_list(std::span<const std::string> texts) {
  std::vector<Grant> grants;
  grants.reserve(texts.size());
  for (const auto& text : texts) {
    // Texts that do not parse are skipped without error, so the result can be shorter than texts,
    // down to empty.
    if (auto grant = parse_grant(text)) grants.push_back(*grant);
  }
  return grants;
}

}  // namespace j4::core::mesh
