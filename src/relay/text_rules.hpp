#pragma once
// Text rules shared by the relay bridge: trimming of typed and received values
// and the joining of base addresses with request paths.

#include <optional>
#include <string>
#include <string_view>

namespace j4::relay {

// The text without leading and trailing Unicode white space, as an owned copy;
// nothing when that leaves it empty.
std::optional<std::string> trimmed_non_empty(std::string_view text);

// The text without the run of "/" at its end (if any).
std::string_view trim_trailing_slashes(std::string_view text);

}  // namespace j4::relay
