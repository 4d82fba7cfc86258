/*
 * Preloads the build's configured GL driver library into a child's environment, when one is named.
 */
#include "testing/gl_driver_pin.hpp"

namespace j4::testing {

void keep_gl_driver_loaded(Environment& env) {
#ifdef J4_GL_DRIVER_PIN
  preload_library(env, J4_GL_DRIVER_PIN);
#else
  (void)env;
#endif
}

}  // namespace j4::testing
