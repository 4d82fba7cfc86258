#include "app/screen_bodies.hpp"

#include "app/screens/account_screen.hpp"
#include "app/screens/deliveries_screen.hpp"
#include "app/screens/mesh_screen.hpp"
#include "app/screens/notifications_screen.hpp"
#include "app/screens/portable_screen.hpp"
#include "app/screens/relay_screen.hpp"
#include "app/screens/system_screen.hpp"
#include "host/portable_tab.hpp"

namespace j4::app {

bool portable_host_ready(const core::mesh_worker::MeshStatus* status) {
  return host::host_enrollment_usable(status);
}

void draw_screen_body(DesktopApp& app, ScreenBody body) {
  switch (body) {
    case ScreenBody::Account:
      account_screen(app);
      return;
    case ScreenBody::NotificationList:
      captured_notifications_screen(app.history().notifications);
      return;
    case ScreenBody::DeliveryList:
      deliveries_screen(app.history().deliveries);
      return;
    case ScreenBody::MeshStatusView:
      mesh_screen(app);
      return;
    case ScreenBody::RelayStateView:
      ai_relay_screen(app);
      return;
    case ScreenBody::SystemSections:
      system_capture_screen(app);
      return;
    case ScreenBody::PortableTab:
      draw_portable_tab(app);
      return;
  }
}

}  // namespace j4::app
