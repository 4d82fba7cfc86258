// A stand-in for GnuTLS that has every name the program resolves but one
// (CMakeLists.txt names it), for the test of a library that lacks a
// function. No function of it may ever be called: each ends the process.

#include <cstdio>
#include <cstdlib>

#include "core/util/gnutls_entry_list.hpp"

namespace {

[[noreturn]] void called(const char* name) {
  std::fprintf(stderr, "the GnuTLS stand-in's %s was called\n", name);
  std::abort();
}

}  // namespace

#define J4_STUB(ret, name, params, args, unusable) \
  extern "C" void name() { called(#name); }
#define J4_VOID_STUB(name, params, args) J4_STUB(void, name, params, args, )

J4_GNUTLS_FUNCTIONS(J4_STUB, J4_VOID_STUB)
J4_STUB(void, gnutls_memset, (), (), )

// GnuTLS's deallocator is a variable.
extern "C" {
void* gnutls_free = nullptr;
}
