#pragma once
// A drop-down list: closed, a control that shows the chosen entry; clicked,
// the entries below it, of which a click chooses one and closes the list.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace j4::ui {

// `id` identifies the list within the current ID scope (it is not shown);
// `shown` is the closed list's text. The index of the entry chosen on this
// frame, nothing otherwise. `selected` marks an entry as the chosen one.
std::optional<std::size_t> drop_down(std::string_view id, std::string_view shown,
                                     std::span<const std::string> entries,
                                     std::optional<std::size_t> selected);

}  // namespace j4::ui
