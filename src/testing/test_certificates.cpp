/*
 * Builds a two-level certificate chain with OpenSSL: a self-signed CA and a server certificate it
 * signs, each on a fresh P-256 key, and then writes the CA certificate, the server certificate and
 * the server key as PEM files into its TempDir. Keys and certificates are held by unique_ptr with
 * OpenSSL deleters, so they are freed when the constructor ends and only the files remain. Any
 * OpenSSL failure aborts through setup_failed.
 */
#include "testing/test_certificates.hpp"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

#include "testing/setup_failure.hpp"

namespace j4::testing {
namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

Key new_key() {
  Key key(EVP_EC_gen("P-256"));
  if (!key) setup_failed("generating a test key");
  return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr || X509_add_ext(cert, extension, -1) != 1) {
    setup_failed("adding a certificate extension");
  }
  // X509_add_ext stores its own copy, so the local extension is freed here.
  X509_EXTENSION_free(extension);
}

// A certificate for `key` named `common_name`; self-signed when no issuer is given.
Cert new_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
                     bool is_ca) {
  Cert cert(X509_new());
  if (!cert) setup_failed("creating a certificate");
  // The value 2 denotes X.509 version 3, which extensions require.
  X509_set_version(cert.get(), 2);
  BIGNUM* serial = BN_new();
  if (serial == nullptr || BN_rand(serial, 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
      BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get())) == nullptr) {
    setup_failed("choosing a certificate serial number");
  }
  BN_free(serial);
  // Valid from one hour back, so a slightly slow clock still accepts it, until seven days ahead: 7
  // * 24 * 3600 = 604800 seconds.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // With no issuer the certificate signs itself: its own subject becomes its issuer name and its
  // own key signs it.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));

  // Added before the authority key identifier, which takes its key id from the signer; for the
  // self-signed CA the signer is this certificate.
  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  if (is_ca) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  }
  if (X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()) == 0) {
    setup_failed("signing a certificate");
  }
  return cert;
}

void write_pem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) setup_failed("opening a PEM file");
  // Exactly one item is written: the certificate when cert is given, else the private key without
  // encryption.
  const bool ok = cert != nullptr
                      ? PEM_write_X509(file, cert) == 1
                      : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // fclose runs even when the write failed, so the file is closed before aborting.
  if (std::fclose(file) != 0 || !ok) setup_failed("writing a PEM file");
}

}  // namespace

TestCertificates::TestCertificates()
    : dir_("j4-tls-"),
      ca_file_(dir_.file("ca.pem")),
      cert_file_(dir_.file("server.pem")),
      key_file_(dir_.file("server-key.pem")) {
  const Key ca_key = new_key();
  const Cert ca = new_certificate(ca_key.get(), "j4 test CA", nullptr, nullptr, true);
  const Key server_key = new_key();
  // Signed with the CA key, so a client that trusts ca.pem accepts this certificate.
  const Cert server = new_certificate(server_key.get(), "127.0.0.1", ca.get(), ca_key.get(), false);
  write_pem(ca_file_, ca.get(), nullptr);
  write_pem(cert_file_, server.get(), nullptr);
  write_pem(key_file_, nullptr, server_key.get());
}

}  // namespace j4::testing
