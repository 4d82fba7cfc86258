#pragma once
// Process-wide libcurl set-up.

namespace j4::core::http {

// Runs curl_global_init once per process; safe to call from any thread, any
// number of times. libcurl is never cleaned up (detached threads may still
// use it at exit).
void ensure_curl_initialised();

}  // namespace j4::core::http
