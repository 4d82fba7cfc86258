/*
 * Wrappers over dlopen and dlsym that turn a null result into a Result error.
 */
#include "core/util/shared_library.hpp"

#include <dlfcn.h>

#include <string>

namespace j4::core {

Result<void*> open_shared_library(const char* soname) {
  // RTLD_NOW resolves every undefined symbol at open time, so a symbol that cannot be resolved is
  // reported here rather than at a later call. RTLD_LOCAL keeps the library's symbols out of the
  // global lookup scope.
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return fail(why != nullptr ? why : std::string(soname) + " could not be opened");
  }
  return handle;
}

Result<void*> shared_library_symbol(void* library, const char* name) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) return fail(std::string(name) + " missing");
  return symbol;
}

}  // namespace j4::core
