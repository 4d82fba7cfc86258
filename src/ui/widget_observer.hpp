#pragma once
// A hook through which the theme's widgets report what they drew, so that a
// test harness can find "the button labelled X". Nothing is reported unless an
// observer is installed; programs never install one.

#include <imgui.h>

#include <cstdint>
#include <string_view>

namespace j4::ui {

enum class ItemKind : std::uint8_t {
  Label,
  Header,
  Chip,
  Card,
  Button,
  Selectable,
  Checkbox,
  TextField,
  RadioButton,
  DropDown,  // a closed drop-down list; its text is the chosen entry's
  Spinner,
  NumberField,  // its text is the caption
};

struct DrawnItem {
  ItemKind kind;
  std::string_view text;  // the visible text (a field's caption); valid during the call only
  ImGuiID id;             // 0 for items that take no input
  ImVec2 min, max;        // screen rectangle
  bool enabled = true;
  bool selected = false;  // selectables and checked checkboxes
  bool masked = false;    // text fields shown as passwords
};

class WidgetObserver {
 public:
  virtual ~WidgetObserver() = default;
  virtual void on_item(const DrawnItem& item) = 0;
};

// Installs the observer of the calling thread (nullptr removes it); returns the
// previous one. The observer must outlive its installation.
WidgetObserver* set_widget_observer(WidgetObserver* observer);

// Called by the widgets right after drawing an item.
void report_item(const DrawnItem& item);

// Reports the item ImGui drew last, with its rectangle, as one that takes no input.
void report_last_item(ItemKind kind, std::string_view text);

}  // namespace j4::ui
