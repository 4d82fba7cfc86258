/*
 * Loads libcurl by name at run time, binds each entry point into one static table and runs global
 * initialisation through the bound pointer. curl_library caches the outcome in a function-local
 * static, so all this happens on the first call only, and a failure at any step is logged once and
 * then returned as a null pointer for the rest of the process.
 */
#include "core/http/curl_library.hpp"

#include <string>

#include "core/log/log.hpp"
#include "core/util/shared_library.hpp"

#ifndef J4_CURL_SONAME
#error "J4_CURL_SONAME names the libcurl this program is built against"
#endif

namespace j4::core::http {
namespace {

constexpr std::string_view kLogTarget = "j4_workspace_suite::http";

// Binds `name` into `slot`; false when the library lacks it.
template <typename Fn>
bool bind(void* handle, const char* name, Fn& slot, std::string& missing) {
  auto symbol = shared_library_symbol(handle, name);
  if (!symbol) {
    if (missing.empty()) missing = name;
    return false;
  }
  // The symbol comes back untyped and is cast to the entry point's own pointer type.
  slot = reinterpret_cast<Fn>(*symbol);
  return true;
}

const CurlLibrary* open_curl() {
  // Never closed: its handles and resolver threads live as long as the process.
  auto opened = open_shared_library(J4_CURL_SONAME);
  if (!opened) {
    log::error(kLogTarget, "libcurl could not be opened: {}", opened.error().display());
    return nullptr;
  }
  void* const handle = *opened;
  // The table is static, so the pointer returned below stays valid for the life of the process.
  static CurlLibrary lib{};
  std::string missing;
  bool ok = true;
  // `&=` does not short-circuit, so every bind runs even after one fails, and `ok` ends false if
  // any failed.
  ok &= bind(handle, "curl_global_init", lib.global_init, missing);
  ok &= bind(handle, "curl_easy_init", lib.easy_init, missing);
  ok &= bind(handle, "curl_easy_cleanup", lib.easy_cleanup, missing);
  ok &= bind(handle, "curl_easy_reset", lib.easy_reset, missing);
  ok &= bind(handle, "curl_easy_setopt", lib.easy_setopt, missing);
  ok &= bind(handle, "curl_easy_getinfo", lib.easy_getinfo, missing);
  ok &= bind(handle, "curl_easy_strerror", lib.easy_strerror, missing);
  ok &= bind(handle, "curl_multi_init", lib.multi_init, missing);
  ok &= bind(handle, "curl_multi_cleanup", lib.multi_cleanup, missing);
  ok &= bind(handle, "curl_multi_add_handle", lib.multi_add_handle, missing);
  ok &= bind(handle, "curl_multi_remove_handle", lib.multi_remove_handle, missing);
  ok &= bind(handle, "curl_multi_perform", lib.multi_perform, missing);
  ok &= bind(handle, "curl_multi_info_read", lib.multi_info_read, missing);
  ok &= bind(handle, "curl_multi_poll", lib.multi_poll, missing);
  ok &= bind(handle, "curl_slist_append", lib.slist_append, missing);
  ok &= bind(handle, "curl_slist_free_all", lib.slist_free_all, missing);
  ok &= bind(handle, "curl_url", lib.url, missing);
  ok &= bind(handle, "curl_url_cleanup", lib.url_cleanup, missing);
  ok &= bind(handle, "curl_url_set", lib.url_set, missing);
  ok &= bind(handle, "curl_url_get", lib.url_get, missing);
  ok &= bind(handle, "curl_url_strerror", lib.url_strerror, missing);
  ok &= bind(handle, "curl_free", lib.free, missing);
  if (!ok) {
    log::error(kLogTarget, "libcurl lacks {}", missing);
    return nullptr;
  }
  // Initialisation goes through the bound pointer because the library is opened, not linked; the
  // binds above must all succeed first.
  if (const CURLcode rc = lib.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    log::error(kLogTarget, "libcurl did not initialise: {}", lib.easy_strerror(rc));
    return nullptr;
  }
  return &lib;
}

}  // namespace

const CurlLibrary* curl_library() {
  // A static local is initialised once even under concurrent first calls, and a null result is
  // cached too, so a failed load is not retried.
  static const CurlLibrary* const lib = open_curl();
  return lib;
}

}  // namespace j4::core::http
