/*
 * Runs libcurl's global set-up under std::call_once, so concurrent first callers wait for the one
 * that runs it, and every later call returns at once.
 */
#include "core/http/curl_global.hpp"

#include <curl/curl.h>

#include <mutex>

namespace j4::core::http {

void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace j4::core::http
