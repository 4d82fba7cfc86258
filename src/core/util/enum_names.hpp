#pragma once
// Enumerations stored or sent as texts: a table of names indexed by the
// enumeration's numbers, read both ways.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace j4::core {

// The name of `value`; empty for a number outside the table.
template <typename Enum, std::size_t N>
constexpr std::string_view enum_name(const std::array<std::string_view, N>& names, Enum value) {
  const auto index = static_cast<std::size_t>(value);
  return index < N ? names[index] : std::string_view{};
}

// The value whose name is exactly `text` (byte for byte), or nothing.
template <typename Enum, std::size_t N>
constexpr std::optional<Enum> enum_from_name(const std::array<std::string_view, N>& names,
                                             std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

}  // namespace j4::core
