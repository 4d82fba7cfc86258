/*
 * Builds the desktop program's set of service starters and lets callers repoint its capture and
 * ingest starters. desktop_services gives the ingest options and the capture pacing one shared
 * byte budget, so capture and intake count against the same allowance. The two use_ helpers only
 * store lambdas, and nothing starts until the application calls a starter.
 */
#include "app/desktop_services.hpp"

#include "app/lan_address.hpp"
#include "app/status_line.hpp"
#include "app/ui_text.hpp"
#include "app/update_check.hpp"
#include "capture/notification_listener_dbus.hpp"
#include "core/log/log.hpp"
#include "peer/mesh_worker.hpp"

namespace j4::app {

DesktopServices desktop_services() {
  DesktopServices services;
  // What the capture has handed on and the intake has not stored yet.
  auto budget = std::make_shared<core::ByteBudget>(capture::kCaptureBudgetBytes);
  capture::IngestRuntimeOptions ingest;
  ingest.capture_budget = budget;
  // The budget is already in the options, because they are moved into the ingest lambda here.
  use_ingest_thread(services, std::move(ingest));
  capture::CapturePacing pacing;
  pacing.budget = budget;
  use_capture_backend(services, std::make_shared<capture::ListenerCaptureBackend>(
                                    std::make_unique<capture::DbusNotificationListener>(
                                        capture::session_bus_address(services.env)),
                                    std::move(pacing)));
  services.mesh = [](const std::filesystem::path& database) {
    return peer::start_mesh_worker(database, peer::default_mesh_worker_setup());
  };
  services.relay = [](const std::filesystem::path& database) {
    return relay::start_relay_runtime(database, relay::desktop_relay_worker_deps());
  };
  services.lan_address = probe_lan_address;
  services.open_external = [](std::string_view target) { return core::open_external(target); };
  services.update_check = [] { return start_update_check(UpdateCheckSettings{}); };
  services.portable_host = host::system_portable_host_services(services.env);
  services.account_link =
      account::release_link_settings({std::string(ui_text(UiTextKey::CallbackReceived)),
                                      std::string(ui_text(UiTextKey::CallbackInvalid))});
  return services;
}

void use_capture_backend(DesktopServices& services,
                         std::shared_ptr<capture::CaptureBackend> backend) {
  // Both lambdas hold the backend's shared_ptr by value, so it lives as long as either starter.
  services.check_access = [backend] { return backend->check_access(); };
  services.capture = [backend]() -> core::Receiver<capture::CapturedNotification> {
    auto receiver = capture::start_capture_thread(backend);
    if (!receiver) {
      log::error(kAppLogTarget, "capture thread did not start: {}", receiver.error().display());
      // The error stops here: the caller gets a default-constructed receiver instead of a failure.
      return {};
    }
    return std::move(*receiver);
  };
}

void use_ingest_thread(DesktopServices& services, capture::IngestRuntimeOptions options) {
  services.ingest = [options = std::move(options)](const std::filesystem::path& database,
                                                   const core::store::IngestConfig& orvo) {
    // Each start copies the stored template, so one start's database and pairing never carry into
    // the next start.
    capture::IngestRuntimeOptions started = options;
    started.database = database;
    started.stored = orvo;
    return capture::IngestRuntime::start(std::move(started));
  };
}

}  // namespace j4::app
