/*
 * Maps each stored enumeration to and from its database text through one constant name table per
 * enumeration. Each table is indexed by the enumeration's numeric value, so a text's position must
 * match its enumerator's number; enum_name and enum_from_name do the lookups.
 */
#include "core/store/text_enums.hpp"

#include <array>

#include "core/util/enum_names.hpp"

namespace j4::core::store {
namespace {

// Indexed by the enumerations' numbers.
constexpr std::array<std::string_view, 4> kForwardStatusNames{"PENDING", "SENT", "FAILED",
                                                              "SKIPPED"};
constexpr std::array<std::string_view, 4> kCategoryNames{"PURCHASE", "MESSAGE", "CALENDAR",
                                                         "SYSTEM"};
// Unlike the other two tables, these texts are lower-case, and parsing matches case exactly.
constexpr std::array<std::string_view, 2> kPeerKindNames{"phone", "desktop"};

}  // namespace

std::string_view forward_status_name(ForwardStatus status) {
  return enum_name(kForwardStatusNames, status);
}
std::optional<ForwardStatus> parse_forward_status(std::string_view text) {
  return enum_from_name<ForwardStatus>(kForwardStatusNames, text);
}

std::string_view category_name(Category category) { return enum_name(kCategoryNames, category); }
std::optional<Category> parse_category(std::string_view text) {
  return enum_from_name<Category>(kCategoryNames, text);
}

std::string_view peer_kind_name(PeerKind kind) { return enum_name(kPeerKindNames, kind); }
std::optional<PeerKind> parse_peer_kind(std::string_view text) {
  return enum_from_name<PeerKind>(kPeerKindNames, text);
}

}  // namespace j4::core::store
