#pragma once
// A modal error message box for failures outside a running window (the
// desktop's start-up failure, the console's fatal errors).

#include <string>
#include <string_view>

namespace j4::ui {

// Shows `text` under `title` with the error icon and one OK button, with no
// owner window, and returns when the user dismisses it. Without a display the
// text goes to the standard error stream instead. Returns true when the box
// was shown, false when the text went to the standard error stream.
bool show_message_box(std::string_view title, std::string_view text);

// What show_message_box writes to the standard error stream: "title: text\n".
std::string message_box_fallback_text(std::string_view title, std::string_view text);

}  // namespace j4::ui
