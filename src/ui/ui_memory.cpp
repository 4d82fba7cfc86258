#include "ui/ui_memory.hpp"

#include <imgui.h>

#include <string_view>

#include "core/util/private_files.hpp"

namespace j4::ui {

void load_ui_memory(const std::filesystem::path& path) {
  // One byte more than the limit tells a larger file from one of the limit.
  auto text = core::read_private_file(path, kUiMemoryMaxBytes + 1);
  if (!text || text->size() > kUiMemoryMaxBytes) return;
  ImGui::LoadIniSettingsFromMemory(text->data(), text->size());
}

core::Status save_ui_memory(const std::filesystem::path& path) {
  ImGui::GetIO().WantSaveIniSettings = false;
  std::size_t size = 0;
  const char* text = ImGui::SaveIniSettingsToMemory(&size);
  return core::replace_private_file(path, std::string_view(text, size));
}

}  // namespace j4::ui
