// The desktop program's entry.

#include <span>

#include "app/desktop_services.hpp"
#include "app/desktop_startup.hpp"

int main(int argc, char** argv) {
  return j4::app::run_desktop_program(
      std::span<const char* const>(argv, static_cast<std::size_t>(argc)),
      j4::app::desktop_services());
}
