/*
 * Draws the diagnostics block again on every frame. The paths and both actions come from the
 * section's env and opener, which open_logs_folder and export_diagnostics receive unchanged. Only
 * the latest export's outcome is carried over between frames.
 */
#include "app/screens/diagnostics_section.hpp"

#include "app/diagnostics_export.hpp"
#include "app/ui_text.hpp"
#include "release/app_dirs.hpp"
#include "ui/controls.hpp"
#include "ui/labels.hpp"

namespace j4::app {

void draw_diagnostics_section(DiagnosticsSection& section) {
  ui::LabelStyle heading;
  heading.style = ui::TextStyle::Heading;
  ui::label(ui_text(UiTextKey::DiagnosticsHeading), heading);
  ui::wrapped_label(ui_text(UiTextKey::DiagnosticsNote));
  if (auto logs = release::logs_dir(section.env)) {
    ui::wrapped_label(logs->string(), ui::TextStyle::Small);
  }

  // This failure text is kept nowhere, so it shows only in the frame of the failed click.
  if (ui::button(ui_text(UiTextKey::OpenLogsFolder)) &&
      !open_logs_folder(section.env, section.open)) {
    ui::wrapped_label(ui_text(UiTextKey::LogsInaccessible));
  }
  if (ui::button(ui_text(UiTextKey::ExportDiagnostics))) {
    section.export_succeeded = export_diagnostics(section.env, section.open).has_value();
  }
  // Empty until the first export. After that, true shows the exported text and false shows the
  // inaccessible text.
  if (section.export_succeeded) {
    ui::wrapped_label(ui_text(*section.export_succeeded ? UiTextKey::DiagnosticsExported
                                                        : UiTextKey::LogsInaccessible));
  }
}

}  // namespace j4::app
