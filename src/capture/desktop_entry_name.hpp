#pragma once
// The display name of an application from its desktop entry.

#include <optional>
#include <string>
#include <string_view>

namespace j4::capture {

// The Name of the desktop entry "<app_id>.desktop" in the system's application
// folders; nothing when `app_id` is not a valid application id (so that no
// outside text turns into a path) or there is no such entry.
std::optional<std::string> desktop_entry_name(std::string_view app_id);

}  // namespace j4::capture
