#include "app/screens/diagnostics_section.hpp"

#include "app/ui_text.hpp"
#include "release/app_dirs.hpp"
#include "theme/labels.hpp"

namespace j4::app {

void draw_diagnostics_section() {
  theme::LabelStyle heading;
  heading.style = theme::TextStyle::Heading;
  theme::label(ui_text(UiTextKey::DiagnosticsHeading), heading);
  theme::wrapped_label(ui_text(UiTextKey::DiagnosticsNote));
  if (auto logs = release::logs_dir()) {
    theme::wrapped_label(logs->string(), theme::TextStyle::Small);
  }
}

}  // namespace j4::app
