/*
 * Starts dunst for a test. DunstServer::start first creates a private Xvfb display and writes the
 * dunstrc below into the bus's folder. It then launches dunst with the bus's client environment
 * plus that DISPLAY, and waits up to 30 s for dunst to own org.freedesktop.Notifications, keeping
 * the owner's unique name. bus_client_environment points a client at the bus and roots HOME,
 * XDG_CONFIG_HOME and XDG_RUNTIME_DIR in the bus's folder.
 */
#include "testing/dunst_server.hpp"

namespace j4::testing {
namespace {

// The timeout of 0 on each urgency is what keeps notifications from expiring by themselves.
constexpr const char* kDunstConfig = R"([global]
    font = DejaVu Sans 8
    markup = full
    idle_threshold = 0
    show_age_threshold = -1
    startup_notification = false
[urgency_low]
    timeout = 0
[urgency_normal]
    timeout = 0
[urgency_critical]
    timeout = 0
)";

}  // namespace

Environment bus_client_environment(const PrivateBus& bus) {
  Environment env = base_process_environment();
  env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  env["HOME"] = bus.dir().path().string();
  env["XDG_CONFIG_HOME"] = bus.dir().file("config").string();
  env["XDG_RUNTIME_DIR"] = bus.dir().path().string();
  return env;
}

std::unique_ptr<DunstServer> DunstServer::start(const PrivateBus& bus, std::string& why) {
  std::unique_ptr<DunstServer> server(new DunstServer());
  // The display must exist before dunst starts, since its name goes into dunst's DISPLAY.
  server->display_ = std::make_unique<PrivateXvfb>();
  const auto config = bus.dir().write_file("dunstrc", kDunstConfig);
  Environment env = bus_client_environment(bus);
  env["DISPLAY"] = server->display_->display();
  server->daemon_ =
      ChildProcess::start({"dunst", "-config", config.string()}, env, bus.dir().file("dunst.log"));
  if (!server->daemon_) {
    why = "dunst did not start";
    return nullptr;
  }
  // On failure, `why` carries the log's path, because dunst's output goes only to dunst.log.
  auto owner = bus.wait_for_owner("org.freedesktop.Notifications", std::chrono::seconds(30));
  if (!owner) {
    why = "dunst did not take org.freedesktop.Notifications; see " +
          bus.dir().file("dunst.log").string();
    return nullptr;
  }
  server->unique_name_ = *owner;
  return server;
}

// Members are destroyed in reverse order afterwards, so display_ still outlives daemon_ after this
// body.
DunstServer::~DunstServer() {
  // The daemon goes before its display.
  if (daemon_) daemon_->end();
}

}  // namespace j4::testing
