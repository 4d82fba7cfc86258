/*
 * Implements the relay text helpers on top of the core trimming routine.
 */
#include "relay/text_rules.hpp"

#include "core/util/text.hpp"

namespace j4::relay {

std::optional<std::string> trimmed_non_empty(std::string_view text) {
  return core::trimmed_or_none(text);
}

std::string_view trim_trailing_slashes(std::string_view text) {
  // npos means the text is empty or made only of "/", and both cases give an empty view.
  const auto end = text.find_last_not_of('/');
  return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

}  // namespace j4::relay
