// The GnuTLS functions this program calls, defined here under GnuTLS's own
// names and types: each opens the library at the first call of any of them
// and passes the call on. Callers keep GnuTLS's API while the library is not
// linked, so that a start, whose first frame never calls it, does not load
// and initialise it and the seven libraries it needs.
//
// The compiler checks every definition against GnuTLS's declaration. A
// function missing here fails the link; a library that cannot be opened, or
// that lacks a function, ends the process with a message at that call, as
// the loader ended it at start when the library was linked.

#include <gnutls/abstract.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <cstdio>
#include <cstdlib>

#include "core/util/shared_library.hpp"

#ifndef J4_GNUTLS_SONAME
#error "J4_GNUTLS_SONAME names the GnuTLS this program is built against"
#endif

namespace {

[[noreturn]] void gnutls_unavailable(const std::string& why) {
  std::fprintf(stderr, "GnuTLS (%s) is not usable: %s\n", J4_GNUTLS_SONAME, why.c_str());
  std::abort();
}

void* gnutls_library() {
  static void* const handle = [] {
    auto opened = j4::core::open_shared_library(J4_GNUTLS_SONAME);
    if (!opened) gnutls_unavailable(opened.error().display());
    return *opened;
  }();
  return handle;
}

template <typename Fn>
Fn gnutls_entry(const char* name) {
  auto symbol = j4::core::shared_library_symbol(gnutls_library(), name);
  if (!symbol) gnutls_unavailable(symbol.error().display());
  return reinterpret_cast<Fn>(*symbol);
}

// GnuTLS's own gnutls_free, a variable that holds its deallocator.
void free_through_gnutls(void* data) {
  static const auto real = *gnutls_entry<gnutls_free_function*>("gnutls_free");
  real(data);
}

}  // namespace

// gnutls.h spells a call of this variable as a macro; it must free with the
// library's deallocator.
#undef gnutls_free
extern "C" {
gnutls_free_function gnutls_free = free_through_gnutls;
}

#define J4_GNUTLS_ENTRY(ret, name, params, args)                       \
  extern "C" ret name params {                                         \
    static const auto real = gnutls_entry<decltype(&name)>(#name);     \
    return real args;                                                  \
  }

// clang-format off
J4_GNUTLS_ENTRY(gnutls_alert_description_t, gnutls_alert_get, (gnutls_session_t session), (session))
J4_GNUTLS_ENTRY(int, gnutls_alert_send, (gnutls_session_t session, gnutls_alert_level_t level, gnutls_alert_description_t desc), (session, level, desc))
J4_GNUTLS_ENTRY(int, gnutls_alert_send_appropriate, (gnutls_session_t session, int err), (session, err))
J4_GNUTLS_ENTRY(int, gnutls_bye, (gnutls_session_t session, gnutls_close_request_t how), (session, how))
J4_GNUTLS_ENTRY(int, gnutls_certificate_allocate_credentials, (gnutls_certificate_credentials_t* res), (res))
J4_GNUTLS_ENTRY(void, gnutls_certificate_free_credentials, (gnutls_certificate_credentials_t sc), (sc))
J4_GNUTLS_ENTRY(const gnutls_datum_t*, gnutls_certificate_get_peers, (gnutls_session_t session, unsigned int* list_size), (session, list_size))
J4_GNUTLS_ENTRY(void, gnutls_certificate_server_set_request, (gnutls_session_t session, gnutls_certificate_request_t req), (session, req))
J4_GNUTLS_ENTRY(void, gnutls_certificate_set_flags, (gnutls_certificate_credentials_t res, unsigned flags), (res, flags))
J4_GNUTLS_ENTRY(int, gnutls_certificate_set_key, (gnutls_certificate_credentials_t res, const char** names, int names_size, gnutls_pcert_st* pcert_list, int pcert_list_size, gnutls_privkey_t key), (res, names, names_size, pcert_list, pcert_list_size, key))
J4_GNUTLS_ENTRY(int, gnutls_certificate_set_x509_key, (gnutls_certificate_credentials_t res, gnutls_x509_crt_t* cert_list, int cert_list_size, gnutls_x509_privkey_t key), (res, cert_list, cert_list_size, key))
J4_GNUTLS_ENTRY(gnutls_certificate_type_t, gnutls_certificate_type_get2, (gnutls_session_t session, gnutls_ctype_target_t target), (session, target))
J4_GNUTLS_ENTRY(int, gnutls_credentials_set, (gnutls_session_t session, gnutls_credentials_type_t type, void* cred), (session, type, cred))
J4_GNUTLS_ENTRY(void, gnutls_deinit, (gnutls_session_t session), (session))
J4_GNUTLS_ENTRY(int, gnutls_error_to_alert, (int err, int* level), (err, level))
J4_GNUTLS_ENTRY(int, gnutls_handshake, (gnutls_session_t session), (session))
J4_GNUTLS_ENTRY(void, gnutls_handshake_set_timeout, (gnutls_session_t session, unsigned int ms), (session, ms))
J4_GNUTLS_ENTRY(int, gnutls_hash_fast, (gnutls_digest_algorithm_t algorithm, const void* text, size_t textlen, void* digest), (algorithm, text, textlen, digest))
J4_GNUTLS_ENTRY(int, gnutls_init, (gnutls_session_t* session, unsigned int flags), (session, flags))
J4_GNUTLS_ENTRY(void, gnutls_memset, (void* data, int c, size_t size), (data, c, size))
J4_GNUTLS_ENTRY(int, gnutls_pcert_import_rawpk_raw, (gnutls_pcert_st* pcert, const gnutls_datum_t* rawpubkey, gnutls_x509_crt_fmt_t format, unsigned int key_usage, unsigned int flags), (pcert, rawpubkey, format, key_usage, flags))
J4_GNUTLS_ENTRY(void, gnutls_priority_deinit, (gnutls_priority_t priority_cache), (priority_cache))
J4_GNUTLS_ENTRY(int, gnutls_priority_init2, (gnutls_priority_t* priority_cache, const char* priorities, const char** err_pos, unsigned flags), (priority_cache, priorities, err_pos, flags))
J4_GNUTLS_ENTRY(int, gnutls_priority_set, (gnutls_session_t session, gnutls_priority_t priority), (session, priority))
J4_GNUTLS_ENTRY(int, gnutls_priority_set_direct, (gnutls_session_t session, const char* priorities, const char** err_pos), (session, priorities, err_pos))
J4_GNUTLS_ENTRY(void, gnutls_privkey_deinit, (gnutls_privkey_t key), (key))
J4_GNUTLS_ENTRY(int, gnutls_privkey_export_ecc_raw2, (gnutls_privkey_t key, gnutls_ecc_curve_t* curve, gnutls_datum_t* x, gnutls_datum_t* y, gnutls_datum_t* k, unsigned flags), (key, curve, x, y, k, flags))
J4_GNUTLS_ENTRY(int, gnutls_privkey_import_x509, (gnutls_privkey_t pkey, gnutls_x509_privkey_t key, unsigned int flags), (pkey, key, flags))
J4_GNUTLS_ENTRY(int, gnutls_privkey_init, (gnutls_privkey_t* key), (key))
J4_GNUTLS_ENTRY(gnutls_protocol_t, gnutls_protocol_get_version, (gnutls_session_t session), (session))
J4_GNUTLS_ENTRY(void, gnutls_pubkey_deinit, (gnutls_pubkey_t key), (key))
J4_GNUTLS_ENTRY(int, gnutls_pubkey_import_rsa_raw, (gnutls_pubkey_t key, const gnutls_datum_t* m, const gnutls_datum_t* e), (key, m, e))
J4_GNUTLS_ENTRY(int, gnutls_pubkey_init, (gnutls_pubkey_t* key), (key))
J4_GNUTLS_ENTRY(int, gnutls_pubkey_verify_data2, (gnutls_pubkey_t pubkey, gnutls_sign_algorithm_t algo, unsigned int flags, const gnutls_datum_t* data, const gnutls_datum_t* signature), (pubkey, algo, flags, data, signature))
J4_GNUTLS_ENTRY(ssize_t, gnutls_record_recv, (gnutls_session_t session, void* data, size_t data_size), (session, data, data_size))
J4_GNUTLS_ENTRY(ssize_t, gnutls_record_send, (gnutls_session_t session, const void* data, size_t data_size), (session, data, data_size))
J4_GNUTLS_ENTRY(int, gnutls_rnd, (gnutls_rnd_level_t level, void* data, size_t len), (level, data, len))
J4_GNUTLS_ENTRY(int, gnutls_server_name_set, (gnutls_session_t session, gnutls_server_name_type_t type, const void* name, size_t name_length), (session, type, name, name_length))
J4_GNUTLS_ENTRY(void*, gnutls_session_get_ptr, (gnutls_session_t session), (session))
J4_GNUTLS_ENTRY(int, gnutls_session_key_update, (gnutls_session_t session, unsigned flags), (session, flags))
J4_GNUTLS_ENTRY(void, gnutls_session_set_ptr, (gnutls_session_t session, void* ptr), (session, ptr))
J4_GNUTLS_ENTRY(void, gnutls_session_set_verify_function, (gnutls_session_t session, gnutls_certificate_verify_function* func), (session, func))
J4_GNUTLS_ENTRY(int, gnutls_session_ticket_enable_server, (gnutls_session_t session, const gnutls_datum_t* key), (session, key))
J4_GNUTLS_ENTRY(int, gnutls_session_ticket_key_generate, (gnutls_datum_t* key), (key))
J4_GNUTLS_ENTRY(int, gnutls_session_ticket_send, (gnutls_session_t session, unsigned nr, unsigned flags), (session, nr, flags))
J4_GNUTLS_ENTRY(int, gnutls_transport_get_int, (gnutls_session_t session), (session))
J4_GNUTLS_ENTRY(void, gnutls_transport_set_int2, (gnutls_session_t session, int r, int s), (session, r, s))
J4_GNUTLS_ENTRY(void, gnutls_x509_crt_deinit, (gnutls_x509_crt_t cert), (cert))
J4_GNUTLS_ENTRY(int, gnutls_x509_crt_init, (gnutls_x509_crt_t* cert), (cert))
J4_GNUTLS_ENTRY(int, gnutls_x509_crt_set_activation_time, (gnutls_x509_crt_t cert, time_t act_time), (cert, act_time))
J4_GNUTLS_ENTRY(int, gnutls_x509_crt_set_dn_by_oid, (gnutls_x509_crt_t crt, const char* oid, unsigned int raw_flag, const void* name, unsigned int sizeof_name), (crt, oid, raw_flag, name, sizeof_name))
J4_GNUTLS_ENTRY(int, gnutls_x509_crt_set_expiration_time, (gnutls_x509_crt_t cert, time_t exp_time), (cert, exp_time))
J4_GNUTLS_ENTRY(int, gnutls_x509_crt_set_key, (gnutls_x509_crt_t crt, gnutls_x509_privkey_t key), (crt, key))
J4_GNUTLS_ENTRY(int, gnutls_x509_crt_set_serial, (gnutls_x509_crt_t cert, const void* serial, size_t serial_size), (cert, serial, serial_size))
J4_GNUTLS_ENTRY(int, gnutls_x509_crt_set_version, (gnutls_x509_crt_t crt, unsigned int version), (crt, version))
J4_GNUTLS_ENTRY(int, gnutls_x509_crt_sign2, (gnutls_x509_crt_t crt, gnutls_x509_crt_t issuer, gnutls_x509_privkey_t issuer_key, gnutls_digest_algorithm_t dig, unsigned int flags), (crt, issuer, issuer_key, dig, flags))
J4_GNUTLS_ENTRY(void, gnutls_x509_privkey_deinit, (gnutls_x509_privkey_t key), (key))
J4_GNUTLS_ENTRY(int, gnutls_x509_privkey_get_pk_algorithm, (gnutls_x509_privkey_t key), (key))
J4_GNUTLS_ENTRY(int, gnutls_x509_privkey_import_pkcs8, (gnutls_x509_privkey_t key, const gnutls_datum_t* data, gnutls_x509_crt_fmt_t format, const char* password, unsigned int flags), (key, data, format, password, flags))
J4_GNUTLS_ENTRY(int, gnutls_x509_privkey_init, (gnutls_x509_privkey_t* key), (key))
// clang-format on
