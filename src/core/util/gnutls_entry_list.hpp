#pragma once
// Every function of GnuTLS that this program calls, for the entry points of
// gnutls_entry_points.cpp, as
//
//   ENTRY(return type, name, (parameters), (arguments), what it returns when GnuTLS is unusable)
//   VOID_ENTRY(name, (parameters), (arguments))
//
// gnutls_memset, which still wipes without GnuTLS, and the variable
// gnutls_free are not in the list; the entry points resolve them with it.
// Expanding the list needs no GnuTLS header unless the expansion uses the
// types.

// clang-format off
#define J4_GNUTLS_FUNCTIONS(ENTRY, VOID_ENTRY) \
  ENTRY(gnutls_alert_description_t, gnutls_alert_get, (gnutls_session_t session), (session), GNUTLS_A_INTERNAL_ERROR) \
  ENTRY(int, gnutls_alert_send, (gnutls_session_t session, gnutls_alert_level_t level, gnutls_alert_description_t desc), (session, level, desc), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(int, gnutls_alert_send_appropriate, (gnutls_session_t session, int err), (session, err), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(int, gnutls_bye, (gnutls_session_t session, gnutls_close_request_t how), (session, how), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(int, gnutls_certificate_allocate_credentials, (gnutls_certificate_credentials_t* res), (res), GNUTLS_E_LIB_IN_ERROR_STATE) \
  VOID_ENTRY(gnutls_certificate_free_credentials, (gnutls_certificate_credentials_t sc), (sc)) \
  ENTRY(const gnutls_datum_t*, gnutls_certificate_get_peers, (gnutls_session_t session, unsigned int* list_size), (session, list_size), nullptr) \
  VOID_ENTRY(gnutls_certificate_server_set_request, (gnutls_session_t session, gnutls_certificate_request_t req), (session, req)) \
  VOID_ENTRY(gnutls_certificate_set_flags, (gnutls_certificate_credentials_t res, unsigned flags), (res, flags)) \
  ENTRY(int, gnutls_certificate_set_key, (gnutls_certificate_credentials_t res, const char** names, int names_size, gnutls_pcert_st* pcert_list, int pcert_list_size, gnutls_privkey_t key), (res, names, names_size, pcert_list, pcert_list_size, key), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(int, gnutls_certificate_set_x509_key, (gnutls_certificate_credentials_t res, gnutls_x509_crt_t* cert_list, int cert_list_size, gnutls_x509_privkey_t key), (res, cert_list, cert_list_size, key), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(gnutls_certificate_type_t, gnutls_certificate_type_get2, (gnutls_session_t session, gnutls_ctype_target_t target), (session, target), GNUTLS_CRT_UNKNOWN) \
  ENTRY(int, gnutls_credentials_set, (gnutls_session_t session, gnutls_credentials_type_t type, void* cred), (session, type, cred), GNUTLS_E_LIB_IN_ERROR_STATE) \
  VOID_ENTRY(gnutls_deinit, (gnutls_session_t session), (session)) \
  ENTRY(int, gnutls_error_to_alert, (int err, int* level), (err, level), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(int, gnutls_handshake, (gnutls_session_t session), (session), GNUTLS_E_LIB_IN_ERROR_STATE) \
  VOID_ENTRY(gnutls_handshake_set_timeout, (gnutls_session_t session, unsigned int ms), (session, ms)) \
  ENTRY(int, gnutls_hash_fast, (gnutls_digest_algorithm_t algorithm, const void* text, size_t textlen, void* digest), (algorithm, text, textlen, digest), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(int, gnutls_init, (gnutls_session_t* session, unsigned int flags), (session, flags), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(int, gnutls_pcert_import_rawpk_raw, (gnutls_pcert_st* pcert, const gnutls_datum_t* rawpubkey, gnutls_x509_crt_fmt_t format, unsigned int key_usage, unsigned int flags), (pcert, rawpubkey, format, key_usage, flags), GNUTLS_E_LIB_IN_ERROR_STATE) \
  VOID_ENTRY(gnutls_priority_deinit, (gnutls_priority_t priority_cache), (priority_cache)) \
  ENTRY(int, gnutls_priority_init2, (gnutls_priority_t* priority_cache, const char* priorities, const char** err_pos, unsigned flags), (priority_cache, priorities, err_pos, flags), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(int, gnutls_priority_set, (gnutls_session_t session, gnutls_priority_t priority), (session, priority), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(int, gnutls_priority_set_direct, (gnutls_session_t session, const char* priorities, const char** err_pos), (session, priorities, err_pos), GNUTLS_E_LIB_IN_ERROR_STATE) \
  VOID_ENTRY(gnutls_privkey_deinit, (gnutls_privkey_t key), (key)) \
  ENTRY(int, gnutls_privkey_export_ecc_raw2, (gnutls_privkey_t key, gnutls_ecc_curve_t* curve, gnutls_datum_t* x, gnutls_datum_t* y, gnutls_datum_t* k, unsigned flags), (key, curve, x, y, k, flags), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(int, gnutls_privkey_import_x509, (gnutls_privkey_t pkey, gnutls_x509_privkey_t key, unsigned int flags), (pkey, key, flags), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(int, gnutls_privkey_init, (gnutls_privkey_t* key), (key), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(gnutls_protocol_t, gnutls_protocol_get_version, (gnutls_session_t session), (session), GNUTLS_VERSION_UNKNOWN) \
  VOID_ENTRY(gnutls_pubkey_deinit, (gnutls_pubkey_t key), (key)) \
  ENTRY(int, gnutls_pubkey_import_rsa_raw, (gnutls_pubkey_t key, const gnutls_datum_t* m, const gnutls_datum_t* e), (key, m, e), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(int, gnutls_pubkey_init, (gnutls_pubkey_t* key), (key), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(int, gnutls_pubkey_verify_data2, (gnutls_pubkey_t pubkey, gnutls_sign_algorithm_t algo, unsigned int flags, const gnutls_datum_t* data, const gnutls_datum_t* signature), (pubkey, algo, flags, data, signature), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(ssize_t, gnutls_record_recv, (gnutls_session_t session, void* data, size_t data_size), (session, data, data_size), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(ssize_t, gnutls_record_send, (gnutls_session_t session, const void* data, size_t data_size), (session, data, data_size), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(int, gnutls_rnd, (gnutls_rnd_level_t level, void* data, size_t len), (level, data, len), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(int, gnutls_server_name_set, (gnutls_session_t session, gnutls_server_name_type_t type, const void* name, size_t name_length), (session, type, name, name_length), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(void*, gnutls_session_get_ptr, (gnutls_session_t session), (session), nullptr) \
  ENTRY(int, gnutls_session_key_update, (gnutls_session_t session, unsigned flags), (session, flags), GNUTLS_E_LIB_IN_ERROR_STATE) \
  VOID_ENTRY(gnutls_session_set_ptr, (gnutls_session_t session, void* ptr), (session, ptr)) \
  VOID_ENTRY(gnutls_session_set_verify_function, (gnutls_session_t session, gnutls_certificate_verify_function* func), (session, func)) \
  ENTRY(int, gnutls_session_ticket_enable_server, (gnutls_session_t session, const gnutls_datum_t* key), (session, key), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(int, gnutls_session_ticket_key_generate, (gnutls_datum_t* key), (key), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(int, gnutls_session_ticket_send, (gnutls_session_t session, unsigned nr, unsigned flags), (session, nr, flags), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(int, gnutls_transport_get_int, (gnutls_session_t session), (session), -1) \
  VOID_ENTRY(gnutls_transport_set_int2, (gnutls_session_t session, int r, int s), (session, r, s)) \
  VOID_ENTRY(gnutls_x509_crt_deinit, (gnutls_x509_crt_t cert), (cert)) \
  ENTRY(int, gnutls_x509_crt_init, (gnutls_x509_crt_t* cert), (cert), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(int, gnutls_x509_crt_set_activation_time, (gnutls_x509_crt_t cert, time_t act_time), (cert, act_time), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(int, gnutls_x509_crt_set_dn_by_oid, (gnutls_x509_crt_t crt, const char* oid, unsigned int raw_flag, const void* name, unsigned int sizeof_name), (crt, oid, raw_flag, name, sizeof_name), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(int, gnutls_x509_crt_set_expiration_time, (gnutls_x509_crt_t cert, time_t exp_time), (cert, exp_time), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(int, gnutls_x509_crt_set_key, (gnutls_x509_crt_t crt, gnutls_x509_privkey_t key), (crt, key), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(int, gnutls_x509_crt_set_serial, (gnutls_x509_crt_t cert, const void* serial, size_t serial_size), (cert, serial, serial_size), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(int, gnutls_x509_crt_set_version, (gnutls_x509_crt_t crt, unsigned int version), (crt, version), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(int, gnutls_x509_crt_sign2, (gnutls_x509_crt_t crt, gnutls_x509_crt_t issuer, gnutls_x509_privkey_t issuer_key, gnutls_digest_algorithm_t dig, unsigned int flags), (crt, issuer, issuer_key, dig, flags), GNUTLS_E_LIB_IN_ERROR_STATE) \
  VOID_ENTRY(gnutls_x509_privkey_deinit, (gnutls_x509_privkey_t key), (key)) \
  ENTRY(int, gnutls_x509_privkey_get_pk_algorithm, (gnutls_x509_privkey_t key), (key), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(int, gnutls_x509_privkey_import_pkcs8, (gnutls_x509_privkey_t key, const gnutls_datum_t* data, gnutls_x509_crt_fmt_t format, const char* password, unsigned int flags), (key, data, format, password, flags), GNUTLS_E_LIB_IN_ERROR_STATE) \
  ENTRY(int, gnutls_x509_privkey_init, (gnutls_x509_privkey_t* key), (key), GNUTLS_E_LIB_IN_ERROR_STATE)
// clang-format on
