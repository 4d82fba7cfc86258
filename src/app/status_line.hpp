#pragma once
// The one status line of the desktop window, shared by screens 1 to 5.

#include <optional>
#include <string>
#include <string_view>

#include "core/util/error.hpp"
#include "ui/tone.hpp"

namespace j4::app {

inline constexpr const char* kAppLogTarget = "j4_workspace_suite::app";

struct StatusLine {
  ui::Tone tone = ui::Tone::Neutral;
  std::optional<std::string> text;  // nothing: nothing is shown
};

// Replaces the tone and the text with a copy of `text`.
void set_status(StatusLine& line, ui::Tone tone, std::string_view text);

// Removes the text; the tone stays.
void clear_status(StatusLine& line);

// Logs "<context>: <error with its chain of causes>" at error level (target
// j4_workspace_suite::app) and shows "<context>." in the danger tone; the
// error's own text is not shown.
void report_failure(StatusLine& line, std::string_view context, const core::Error& error);

}  // namespace j4::app
