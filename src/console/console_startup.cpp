/*
 * Builds the console program's start. console_main finds the executable's path, puts the
 * configuration path beside it and passes the window settings and an application factory to
 * ui::run_window. The factory calls create_console_app with the system's services.
 * create_console_app fills in a missing drive source or presence factory, runs the start checks
 * and moves the checked configuration, the drive and the services into the worker configuration
 * before starting the worker. A failed check or worker start becomes the start-error form, so only
 * a missing executable path or a window failure reaches the caller.
 */
#include "console/console_startup.hpp"

#include "console/memory_copy.hpp"
#include "console/start_checks.hpp"
#include "core/util/env.hpp"
#include "portable/portable_text.hpp"
#include "portable/presence_system.hpp"
#include "ui/icons.hpp"
#include "ui/theme_mode.hpp"

namespace j4::console {

ConsoleServices system_console_services() {
  ConsoleServices services;
  const core::EnvLookup env = core::process_env();
  services.drives = portable::system_drive_source(env);
  services.presence = portable::system_presence_factory(portable::presence_environment(env));
  return services;
}

std::filesystem::path console_config_path(const std::filesystem::path& executable) {
  return executable.parent_path() / std::string(portable::kConsoleConfigFileName);
}

ui::WindowSettings console_window_settings() {
  const std::string title(portable::portable_text(portable::PortableText::ConsoleTitle));
  ui::WindowSettings settings;
  settings.title = title;
  settings.app_id = title;
  settings.width = 640;
  settings.height = 500;
  settings.min_width = 480;
  settings.min_height = 400;
  settings.icon = ui::console_icon();
  settings.ui_memory_path = std::nullopt;  // the console keeps nothing between runs
  return settings;
}

std::unique_ptr<ConsoleApp> create_console_app(const std::filesystem::path& config_path,
                                               ConsoleServices services) {
  ui::set_theme_preference(ui::ThemePreference::FollowSystem);
  // The system's services are built only when something is missing, and only the missing parts are
  // taken from them, so a drive source or presence factory the caller passed in is kept.
  if (!services.drives || !services.presence) {
    ConsoleServices system = system_console_services();
    if (!services.drives) services.drives = std::move(system.drives);
    if (!services.presence) services.presence = std::move(system.presence);
  }
  const auto shown = [](const core::Error& error) {
    return ConsoleApp::start_error(std::string(portable::portable_message_for_error(error)));
  };

  auto checked = check_console_start(config_path, *services.drives);
  if (!checked) return shown(checked.error());

  // The label is copied first because checked->config is moved into the worker on the next lines.
  std::string label = checked->config.label;
  ConsoleWorkerConfig worker = std::move(services.worker);
  worker.config = std::move(checked->config);
  worker.start_drive = std::move(checked->drive);
  worker.drives = std::move(services.drives);
  worker.presence = std::move(services.presence);
  auto started = start_console_worker(std::move(worker));
  if (!started) return shown(started.error());
  return ConsoleApp::running(std::move(*started), std::move(label));
}

core::Error format_ui_run_error(const core::Error& error) {
  return core::Error::message(error.display());
}

core::Status console_main() {
  auto executable = console_executable_path();
  if (!executable) return std::unexpected(std::move(executable.error()));
  const std::filesystem::path config_path = console_config_path(*executable);
  // create_console_app runs inside the window's factory and never fails, so a failed check is
  // shown in the open window instead of being returned from console_main.
  auto ran =
      ui::run_window(console_window_settings(),
                     [&](ui::FrameContext&) -> core::Result<std::unique_ptr<ui::Application>> {
                       return std::unique_ptr<ui::Application>(
                           create_console_app(config_path, system_console_services()));
                     });
  if (!ran) return std::unexpected(format_ui_run_error(ran.error()));
  return {};
}

}  // namespace j4::console
