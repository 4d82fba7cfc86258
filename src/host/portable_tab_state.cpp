/*
 * Builds the tab's start-up state from the probed address, the localized default console name and
 * an idle JSON state.
 */
#include "host/portable_tab_state.hpp"

#include "portable/portable_text.hpp"

namespace j4::host {

PortableTabState initial_portable_tab_state(std::string address) {
  PortableTabState tab;
  tab.address = std::move(address);
  tab.console_name =
      std::string(portable::portable_text(portable::PortableText::DefaultConsoleName));
  tab.state = core::json::Json{{"state", "idle"}};
  return tab;
}

}  // namespace j4::host
