#pragma once
// What the central panel draws for each screen, top to bottom, as plain data:
// the drawing code walks these blocks, the tests compare them.

#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "app/screen.hpp"
#include "ui/tone.hpp"

namespace j4::app {

// The body of a screen, drawn by the code that owns that screen.
enum class ScreenBody : std::uint8_t {
  Account,
  NotificationList,
  DeliveryList,
  MeshStatusView,
  RelayStateView,
  SystemSections,  // capture status, ORVO pairing, test notification
  PortableTab,
};

namespace panel_block {
struct StatusLine {
  friend bool operator==(const StatusLine&, const StatusLine&) = default;
};
struct Header {
  std::string_view title;
  std::optional<std::string_view> subtitle;
  friend bool operator==(const Header&, const Header&) = default;
};
struct Card {
  ui::Tone tone;
  std::string_view text;
  friend bool operator==(const Card&, const Card&) = default;
};
struct Diagnostics {
  friend bool operator==(const Diagnostics&, const Diagnostics&) = default;
};
struct Separator {
  friend bool operator==(const Separator&, const Separator&) = default;
};
struct Body {
  ScreenBody body;
  bool scrolls = false;  // inside a vertical scroll area
  friend bool operator==(const Body&, const Body&) = default;
};
}  // namespace panel_block

using PanelBlock =
    std::variant<panel_block::StatusLine, panel_block::Header, panel_block::Card,
                 panel_block::Diagnostics, panel_block::Separator, panel_block::Body>;

// What the panel knows this frame.
struct PanelFacts {
  bool has_notifications = false;  // the notifications list is not empty
  bool has_deliveries = false;     // the deliveries list is not empty
  bool has_mesh_status = false;    // a first mesh status has arrived
  bool has_relay_state = false;    // a first relay state has arrived
};

std::vector<PanelBlock> central_panel_blocks(Screen screen, const PanelFacts& facts);

}  // namespace j4::app
