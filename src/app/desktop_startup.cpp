#include "app/desktop_startup.hpp"

#include "app/desktop_app.hpp"
#include "app/instance_lock.hpp"
#include "app/launch_mode.hpp"
#include "app/log/desktop_logger.hpp"
#include "app/log/panic_hook.hpp"
#include "app/startup_trace.hpp"
#include "app/ui_text.hpp"
#include "app/uninstall_cleanup.hpp"
#include "core/log/log.hpp"
#include "core/util/host_os.hpp"
#include "release/app_dirs.hpp"
#include "release/release_identity.hpp"
#include "ui/icons.hpp"
#include "ui/message_box.hpp"

namespace j4::app {
namespace {

constexpr const char* kDiagnosticsTarget = "j4_diagnostics";

// The error itself is neither shown nor logged: its text may name paths or
// carry a service's words, and the user can do nothing with it.
int startup_failure(bool logger_installed) {
  if (logger_installed) log::error(kDiagnosticsTarget, "startup_failed");
  show_fatal_startup_error();
  return 1;
}

}  // namespace

ui::WindowSettings desktop_window_settings(const core::EnvLookup& env) {
  const auto& desktop = release::release_identity().desktop;
  ui::WindowSettings settings;
  settings.title = std::string(desktop.product_name);
  settings.app_id = std::string(desktop.app_id);
  settings.width = 980;
  settings.height = 700;
  settings.min_width = 720;
  settings.min_height = 520;
  settings.icon = ui::desktop_icon();
  if (auto dir = release::app_data_dir(env)) settings.ui_memory_path = *dir / "window-layout.ini";
  return settings;
}

void show_fatal_startup_error() {
  ui::show_message_box(release::release_identity().desktop.product_name,
                       ui_text(UiTextKey::StartupFailed));
}

int run_desktop_program(std::span<const char* const> argv, DesktopServices services) {
  const LaunchMode mode = launch_mode(argv);
  if (mode == LaunchMode::PrintIdentity) return release::print_identity() ? 0 : 1;

  // The clean-up takes the instance lock itself, only where there is a data
  // folder to lock: where none was ever created it touches nothing. Nor does
  // it clean up inside folders of another account.
  if (mode == LaunchMode::UninstallCleanup) {
    return run_uninstall_cleanup(services.env) ? 0 : startup_failure(false);
  }

  StartupTrace trace;
  auto lock = acquire_instance_lock(services.env);
  if (!lock) return startup_failure(false);
  trace.step("instance_lock");

  install_desktop_logger();
  install_panic_hook();
  const auto& identity = release::release_identity();
  log::info(kDiagnosticsTarget, "app_started version={} channel={} os={}", identity.build_version,
            identity.channel, core::host_os_name());
  trace.step("logger");

  const auto on_step = [&trace](std::string_view step) {
    trace.step(step);
    if (step == kWorkersStartedStep) trace.log_once();
  };
  auto settings = desktop_window_settings(services.env);
  settings.on_startup_step = on_step;
  auto ran = ui::run_window(
      settings, [&](ui::FrameContext&) -> core::Result<std::unique_ptr<ui::Application>> {
        auto app = DesktopApp::create(std::move(services), on_step);
        if (!app) return std::unexpected(std::move(app.error()));
        return std::unique_ptr<ui::Application>(std::move(*app));
      });
  lock->release();
  if (!ran) return startup_failure(true);
  return 0;
}

}  // namespace j4::app
