#include "capture/desktop_entry_name.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace j4::capture {

std::optional<std::string> desktop_entry_name(std::string_view app_id) {
  const std::string id(app_id);
  if (id.find('\0') != std::string::npos || !g_application_id_is_valid(id.c_str())) {
    return std::nullopt;
  }
  GDesktopAppInfo* info = g_desktop_app_info_new((id + ".desktop").c_str());
  if (info == nullptr) return std::nullopt;
  std::optional<std::string> name;
  if (const char* text = g_app_info_get_name(G_APP_INFO(info)); text != nullptr && *text != '\0') {
    name = text;
  }
  g_object_unref(info);
  return name;
}

}  // namespace j4::capture
