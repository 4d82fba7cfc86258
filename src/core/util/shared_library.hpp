#pragma once
// Shared libraries opened at their first use instead of being linked: a
// linked library and everything it needs are loaded, relocated and
// initialised before every start's first frame, and each of them lengthens
// the search of every symbol lookup that later libraries (the GL driver's)
// make. Libraries opened here are never closed.

#include "core/util/error.hpp"

namespace j4::core {

// Opens the library of file name `soname` with its own symbol scope.
// Returns its handle, or an error whose message is the loader's.
Result<void*> open_shared_library(const char* soname);

// The address of `name` in `library`; error "<name> missing" when it lacks it.
Result<void*> shared_library_symbol(void* library, const char* name);

}  // namespace j4::core
