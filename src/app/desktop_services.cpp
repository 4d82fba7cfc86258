#include "app/desktop_services.hpp"

#include "app/lan_address.hpp"
#include "app/update_check.hpp"
#include "peer/mesh_worker.hpp"

namespace j4::app {

DesktopServices desktop_services() {
  DesktopServices services;
  // The capture backend and the ingest pipeline plug in here as they are
  // built; until then their starters stay empty.
  services.mesh = [](const std::filesystem::path& database) {
    return peer::start_mesh_worker(database, peer::default_mesh_worker_setup());
  };
  services.relay = [](const std::filesystem::path& database) {
    return relay::start_relay_runtime(database, relay::desktop_relay_worker_deps());
  };
  services.lan_address = probe_lan_address;
  services.open_external = [](std::string_view target) { return core::open_external(target); };
  services.update_check = [] { return start_update_check(UpdateCheckSettings{}); };
  return services;
}

}  // namespace j4::app
