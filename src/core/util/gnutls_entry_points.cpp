// The GnuTLS functions this program calls, defined here under GnuTLS's own
// names and types: each opens the library at the first call of any of them
// and passes the call on. Callers keep GnuTLS's API while the library is not
// linked, so that a start, whose first frame never calls it, does not load
// and initialise it and the seven libraries it needs.
//
// The compiler checks every definition against GnuTLS's declaration; a
// function missing here fails the link. The definitions are hidden: the
// program must not export GnuTLS's names, or a library it loads later that
// links GnuTLS itself (libcurl's) would bind to these and not to GnuTLS.
//
// Every function is resolved when the library is opened. Where it cannot be
// opened, or lacks any of them, GnuTLS is unusable as a whole: that is said
// once on stderr and every call returns what the function returns on failure
// (GNUTLS_E_LIB_IN_ERROR_STATE for the GNUTLS_E_ codes, nullptr, an unknown
// type or version), so each caller takes its own error path. A library
// lacking one function is not used for the others: a call that did nothing
// (the verifier of the pinned key not set, say) would leave a caller going on
// as if it had worked. Functions that return nothing do nothing, except
// gnutls_memset, which still wipes.

#include <gnutls/abstract.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <string>

#include "core/util/gnutls_entry_list.hpp"
#include "core/util/gnutls_release.hpp"
#include "core/util/shared_library.hpp"

#ifndef J4_GNUTLS_SONAME
#error "J4_GNUTLS_SONAME names the GnuTLS this program is built against"
#endif

namespace {

// The place of each name in the table of entry points.
enum Entry : std::size_t {
#define J4_GNUTLS_INDEX(ret, name, params, args, unusable) k_##name,
#define J4_GNUTLS_VOID_INDEX(name, params, args) k_##name,
  J4_GNUTLS_FUNCTIONS(J4_GNUTLS_INDEX, J4_GNUTLS_VOID_INDEX)
#undef J4_GNUTLS_INDEX
#undef J4_GNUTLS_VOID_INDEX
      k_gnutls_memset,
  k_gnutls_free,
  kEntryCount
};

constexpr std::array<const char*, kEntryCount> kEntryNames{
#define J4_GNUTLS_NAME(ret, name, params, args, unusable) #name,
#define J4_GNUTLS_VOID_NAME(name, params, args) #name,
    J4_GNUTLS_FUNCTIONS(J4_GNUTLS_NAME, J4_GNUTLS_VOID_NAME)
#undef J4_GNUTLS_NAME
#undef J4_GNUTLS_VOID_NAME
        "gnutls_memset",
    "gnutls_free",
};

using EntryTable = std::array<void*, kEntryCount>;

void say_unusable(const std::string& why) {
  std::fprintf(stderr, "GnuTLS (%s) is not usable: %s\n", J4_GNUTLS_SONAME, why.c_str());
}

// Every entry point of the library, resolved at the first call; nullptr (said
// once) when the library cannot be opened or lacks any of them.
const EntryTable* gnutls_entries() {
  static const EntryTable* const table = []() -> const EntryTable* {
    auto opened = j4::core::open_shared_library(J4_GNUTLS_SONAME);
    if (!opened) {
      say_unusable(opened.error().display());
      return nullptr;
    }
    static EntryTable resolved{};
    std::string missing;
    for (std::size_t i = 0; i < kEntryCount; ++i) {
      auto symbol = j4::core::shared_library_symbol(*opened, kEntryNames[i]);
      if (symbol) {
        resolved[i] = *symbol;
      } else {
        missing += (missing.empty() ? "" : "; ") + symbol.error().display();
      }
    }
    if (!missing.empty()) {
      say_unusable(missing);
      return nullptr;
    }
    return &resolved;
  }();
  return table;
}

// The entry point at `index`; nullptr when GnuTLS is unusable.
template <typename Fn>
Fn gnutls_entry(Entry index) {
  const EntryTable* const table = gnutls_entries();
  return table != nullptr ? reinterpret_cast<Fn>((*table)[index]) : nullptr;
}

}  // namespace

namespace j4::core {

void gnutls_release(void* data) {
  // GnuTLS's gnutls_free is a variable that holds its deallocator.
  auto* const variable = gnutls_entry<gnutls_free_function*>(k_gnutls_free);
  if (data != nullptr && variable != nullptr && *variable != nullptr) (*variable)(data);
}

}  // namespace j4::core

#define J4_GNUTLS_DEFINITION extern "C" __attribute__((visibility("hidden")))

// A function of GnuTLS that returns `unusable` when the library cannot be used.
#define J4_GNUTLS_ENTRY(ret, name, params, args, unusable)     \
  J4_GNUTLS_DEFINITION ret name params {                       \
    const auto real = gnutls_entry<decltype(&name)>(k_##name); \
    if (real == nullptr) return unusable;                      \
    return real args;                                          \
  }

// A function of GnuTLS that returns nothing, and does nothing when the library
// cannot be used.
#define J4_GNUTLS_VOID_ENTRY(name, params, args)               \
  J4_GNUTLS_DEFINITION void name params {                      \
    const auto real = gnutls_entry<decltype(&name)>(k_##name); \
    if (real != nullptr) real args;                            \
  }

// Its callers wipe secrets with it: without the library the bytes are still
// set, through a volatile pointer so that the stores stay.
J4_GNUTLS_DEFINITION void gnutls_memset(void* data, int c, size_t size) {
  const auto real = gnutls_entry<decltype(&gnutls_memset)>(k_gnutls_memset);
  if (real != nullptr) {
    real(data, c, size);
    return;
  }
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(c);
}

J4_GNUTLS_FUNCTIONS(J4_GNUTLS_ENTRY, J4_GNUTLS_VOID_ENTRY)
