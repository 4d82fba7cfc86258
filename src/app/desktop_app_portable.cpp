// DesktopApp's step for the Portable console tab.

#include "app/desktop_app.hpp"
#include "core/util/clock.hpp"
#include "host/portable_tab.hpp"
#include "portable/portable_text.hpp"

namespace j4::app {

// Uses portable_host_'s clock when one is set, else the system clock, and passes its monotonic
// time to the tab step. Only a new request shows the Info toast and asks the frame for attention.
void DesktopApp::handle_portable_events(ui::FrameContext& frame) {
  const core::Clock& clock =
      portable_host_.clock ? *portable_host_.clock : core::SystemClock::instance();
  const host::PortableFrameResult result =
      host::handle_portable_events(portable_, mesh_status_.get(), clock.monotonic_ms());
  if (!result.new_request) return;
  set_status(status_, ui::Tone::Info,
             portable::portable_text(portable::PortableText::RequestToast));
  frame.request_attention();
}

}  // namespace j4::app
