#include "app/status_line.hpp"

#include "core/log/log.hpp"

namespace j4::app {

void set_status(StatusLine& line, ui::Tone tone, std::string_view text) {
  line.tone = tone;
  line.text = std::string(text);
}

void clear_status(StatusLine& line) { line.text.reset(); }

void report_failure(StatusLine& line, std::string_view context, const core::Error& error) {
  log::error(kAppLogTarget, "{}: {}", context, error.display());
  set_status(line, ui::Tone::Danger, std::string(context) + ".");
}

}  // namespace j4::app
