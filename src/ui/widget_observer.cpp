#include "ui/widget_observer.hpp"

namespace j4::ui {
namespace {

// Per thread: the UI of a window runs on one thread, and test threads do not
// see each other's observers.
thread_local WidgetObserver* t_observer = nullptr;

}  // namespace

WidgetObserver* set_widget_observer(WidgetObserver* observer) {
  WidgetObserver* previous = t_observer;
  t_observer = observer;
  return previous;
}

void report_item(const DrawnItem& item) {
  if (t_observer != nullptr) t_observer->on_item(item);
}

void report_last_item(ItemKind kind, std::string_view text) {
  if (t_observer == nullptr) return;
  report_item({.kind = kind,
               .text = text,
               .id = 0,
               .min = ImGui::GetItemRectMin(),
               .max = ImGui::GetItemRectMax()});
}

}  // namespace j4::ui
