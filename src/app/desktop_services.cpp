#include "app/desktop_services.hpp"

#include "app/lan_address.hpp"

namespace j4::app {

DesktopServices desktop_services() {
  DesktopServices services;
  // The capture backend, the ingest pipeline, the relay and mesh workers and
  // the update check plug in here as they are built; until then their
  // starters stay empty and their screens say that they are not running.
  services.relay = [](const std::filesystem::path& database) {
    return relay::start_relay_runtime(database, relay::desktop_relay_worker_deps());
  };
  services.lan_address = probe_lan_address;
  return services;
}

}  // namespace j4::app
