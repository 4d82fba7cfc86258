#pragma once
// How the desktop logger writes a record to the developer's console (standard error).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/log/log.hpp"

namespace j4::app {

enum class LogStyle { Auto, Always, Never };

// "auto", "always" or "never" in any case; anything else, and no setting, is Auto.
LogStyle parse_log_style(std::optional<std::string_view> setting);

// Whether the console output is coloured: Auto colours only a terminal.
bool use_colour(LogStyle style, bool console_is_terminal);

// "[2024-05-01T12:00:00Z INFO  target] message" and a line feed; with colour the
// level is coloured and the brackets dimmed (ANSI escapes). The message is
// written through log::escaped: its own line feeds and escape codes show as
// "\u000a", "\u001b", never as a new line or a colour.
std::string format_console_line(std::int64_t unix_seconds, log::Level level,
                                std::string_view target, std::string_view message, bool colour);

}  // namespace j4::app
