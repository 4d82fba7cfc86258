#pragma once
// The Portable console screen (screen 6): the host's readiness, the enable
// and disable buttons with the address and port, and while the host runs the
// create-console card and the access-request card. What a click does is the
// host's (host/portable_tab.hpp); this file only draws.

#include "app/desktop_app.hpp"
#include "host/portable_tab.hpp"
#include "host/portable_tab_state.hpp"

namespace j4::app {

// The whole screen for `app`'s mesh snapshot and tab state.
void draw_portable_tab(DesktopApp& app);

// The port's caption and its drag field, held to 1024..65535.
void port_input(host::PortableTabState& tab);

// The two cards, each inside its surface frame.
void create_console_card(host::PortableTabState& tab, const host::PortableHostServices& services);
void access_request_card(host::PortableTabState& tab);

}  // namespace j4::app
