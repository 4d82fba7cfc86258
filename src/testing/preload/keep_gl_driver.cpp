// Loaded with LD_PRELOAD into a program that a test runs (gl_driver_pin.hpp):
// Mesa's DRI driver is unloaded when the display closes, before LeakSanitizer
// looks at exit, and what it still held then looks leaked. Here its unloading
// is skipped (the process ends soon after), which keeps its globals, and with
// them those allocations, reachable.

#include <dlfcn.h>
#include <link.h>

#include <string_view>

extern "C" int dlclose(void* handle) {
  using Close = int (*)(void*);
  static const auto next = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "dlclose"));
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
      std::string_view(map->l_name).ends_with("_dri.so")) {
    return 0;
  }
  return next(handle);
}
