/*
 * A combo box that shows `shown` as its preview and, while open, lists the entries as selectable
 * buttons; it returns the index clicked this frame and closes the popup, otherwise nothing.
 */
#include "ui/drop_down.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/controls.hpp"
#include "ui/fonts.hpp"
#include "ui/widget_observer.hpp"

namespace j4::ui {

std::optional<std::size_t> drop_down(std::string_view id, std::string_view shown,
                                     std::span<const std::string> entries,
                                     std::optional<std::size_t> selected) {
  // With nothing before "##", ImGui shows no label beside the combo, and `id` only identifies it.
  const std::string label = "##" + std::string(id);
  const std::string preview(shown);
  ScopedTextStyle font(TextStyle::Body);
  const bool open = ImGui::BeginCombo(label.c_str(), preview.c_str());
  // The combo is reported on every frame, open or closed.
  report_item({.kind = ItemKind::DropDown,
               .text = preview,
               .id = ImGui::GetItemID(),
               .min = ImGui::GetItemRectMin(),
               .max = ImGui::GetItemRectMax()});
  // EndCombo may only be called when BeginCombo returned true, so a closed combo returns here.
  if (!open) return std::nullopt;
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The index keeps entries of the same name apart.
    const std::string entry = entries[i] + "##entry" + std::to_string(i);
    // An empty `selected` compares unequal to every index, so no entry is shown as selected.
    if (selectable_button(entry, selected == i)) chosen = i;
  }
  if (chosen) ImGui::CloseCurrentPopup();
  ImGui::EndCombo();
  return chosen;
}

}  // namespace j4::ui
