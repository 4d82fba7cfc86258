#include "testing/gl_driver_pin.hpp"

#include <string>

namespace j4::testing {

void keep_gl_driver_loaded(Environment& env) {
#ifdef J4_GL_DRIVER_PIN
  const auto append = [&env](const char* variable, const std::string& option) {
    std::string& options = env[variable];
    if (!options.empty()) options += ':';
    options += option;
  };
  append("LD_PRELOAD", J4_GL_DRIVER_PIN);
  // The preloaded library comes before the sanitizer's runtime; it replaces
  // none of the functions that the runtime must be the first to catch.
  append("ASAN_OPTIONS", "verify_asan_link_order=0");
#else
  (void)env;
#endif
}

}  // namespace j4::testing
