#include "core/store/text_enums.hpp"

#include <array>

namespace j4::core::store {
namespace {

// Indexed by the enumerations' numbers.
constexpr std::array<std::string_view, 4> kForwardStatusNames{"PENDING", "SENT", "FAILED",
                                                              "SKIPPED"};
constexpr std::array<std::string_view, 4> kCategoryNames{"PURCHASE", "MESSAGE", "CALENDAR",
                                                         "SYSTEM"};
constexpr std::array<std::string_view, 2> kPeerKindNames{"phone", "desktop"};

template <std::size_t N>
std::string_view name_at(const std::array<std::string_view, N>& names, std::size_t index) {
  return index < N ? names[index] : std::string_view{};
}

template <typename Enum, std::size_t N>
std::optional<Enum> find_name(const std::array<std::string_view, N>& names, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

}  // namespace

std::string_view forward_status_name(ForwardStatus status) {
  return name_at(kForwardStatusNames, static_cast<std::size_t>(status));
}
std::optional<ForwardStatus> parse_forward_status(std::string_view text) {
  return find_name<ForwardStatus>(kForwardStatusNames, text);
}

std::string_view category_name(Category category) {
  return name_at(kCategoryNames, static_cast<std::size_t>(category));
}
std::optional<Category> parse_category(std::string_view text) {
  return find_name<Category>(kCategoryNames, text);
}

std::string_view peer_kind_name(PeerKind kind) {
  return name_at(kPeerKindNames, static_cast<std::size_t>(kind));
}
std::optional<PeerKind> parse_peer_kind(std::string_view text) {
  return find_name<PeerKind>(kPeerKindNames, text);
}

}  // namespace j4::core::store
