#include "ui/message_box.hpp"

#include <SDL.h>

#include <cstdio>

namespace j4::ui {

std::string message_box_fallback_text(std::string_view title, std::string_view text) {
  std::string out;
  out.reserve(title.size() + text.size() + 3);
  out.append(title).append(": ").append(text).append("\n");
  return out;
}

bool show_message_box(std::string_view title, std::string_view text) {
  const std::string title_z(title), text_z(text);
  // SDL documents this call as usable before SDL_Init; it fails without a display.
  if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title_z.c_str(), text_z.c_str(), nullptr) ==
      0) {
    return true;
  }
  const std::string fallback = message_box_fallback_text(title, text);
  std::fwrite(fallback.data(), 1, fallback.size(), stderr);
  std::fflush(stderr);
  return false;
}

}  // namespace j4::ui
