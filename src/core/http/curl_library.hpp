#pragma once
// libcurl, opened at its first use rather than linked: the library and the
// thirty-odd shared objects it needs (TLS, SSH, LDAP, Kerberos, compressors)
// would otherwise be loaded, relocated and initialised before every start's
// first frame, which needs none of them.

#include <curl/curl.h>

namespace j4::core::http {

// The entry points this client calls, with libcurl's own signatures.
struct CurlLibrary {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_strerror) url_strerror;
  decltype(&::curl_free) free;
};

// Opens libcurl (the one this program was built against), binds every entry
// point and runs curl_global_init, once per process; safe from any thread.
// Returns nothing when the library cannot be opened, lacks an entry point or
// fails to initialise; that is logged once, and every later call returns
// nothing again. libcurl is never closed or cleaned up (detached threads may
// still use it at exit).
const CurlLibrary* curl_library();

}  // namespace j4::core::http
