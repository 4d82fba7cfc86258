#include "app/screens/diagnostics_section.hpp"

#include "app/diagnostics_export.hpp"
#include "app/ui_text.hpp"
#include "release/app_dirs.hpp"
#include "theme/controls.hpp"
#include "theme/labels.hpp"

namespace j4::app {

void draw_diagnostics_section(DiagnosticsSection& section) {
  theme::LabelStyle heading;
  heading.style = theme::TextStyle::Heading;
  theme::label(ui_text(UiTextKey::DiagnosticsHeading), heading);
  theme::wrapped_label(ui_text(UiTextKey::DiagnosticsNote));
  if (auto logs = release::logs_dir(section.env)) {
    theme::wrapped_label(logs->string(), theme::TextStyle::Small);
  }

  if (theme::button(ui_text(UiTextKey::OpenLogsFolder)) &&
      !open_logs_folder(section.env, section.open)) {
    theme::wrapped_label(ui_text(UiTextKey::LogsInaccessible));
  }
  if (theme::button(ui_text(UiTextKey::ExportDiagnostics))) {
    section.export_succeeded = export_diagnostics(section.env, section.open).has_value();
  }
  if (section.export_succeeded) {
    theme::wrapped_label(ui_text(*section.export_succeeded ? UiTextKey::DiagnosticsExported
                                                           : UiTextKey::LogsInaccessible));
  }
}

}  // namespace j4::app
