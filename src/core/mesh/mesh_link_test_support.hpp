#pragma once
// Test helpers for the mesh link: loopback TCP socket pairs and hand-built
// GnuTLS peers for the cases a MeshTlsConfig cannot express (no key, an X.509
// certificate, TLS 1.2). Included by tests only.

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <array>
#include <ctime>
#include <memory>
#include <optional>
#include <string_view>

#include "core/mesh/ed25519_key.hpp"
#include "core/mesh/mesh_key_pair.hpp"
#include "core/mesh/tls_config.hpp"
#include "core/mesh/tls_failure.hpp"
#include "core/net/socket_fd.hpp"
#include "testing/loopback_socket.hpp"

namespace j4::core::mesh::testing {

// A fresh key pair; fails the test when none can be made.
inline MeshKeyPair new_pair() {
  auto pair = generate_mesh_key_pair();
  EXPECT_TRUE(pair);
  return std::move(*pair);
}

struct SocketPair {
  UniqueFd client;
  UniqueFd server;
};

// A connected TCP pair on 127.0.0.1 (an ephemeral port); invalid fds when the
// connection or its accept fails.
inline SocketPair loopback_pair() {
  int port = 0;
  const UniqueFd listener = j4::testing::bind_loopback(1, port);
  SocketPair pair;
  pair.client = j4::testing::connect_to("127.0.0.1", port);
  if (!pair.client.valid()) return {};
  pair.server = UniqueFd(::accept(listener.get(), nullptr, nullptr));
  if (!pair.server.valid()) return {};
  return pair;
}

// Closes with a TCP reset instead of an orderly end of stream.
inline void reset_connection(UniqueFd& fd) {
  const linger abort_now{1, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &abort_now, sizeof abort_now);
  fd.reset();
}

inline bool send_raw(int fd, std::span<const std::uint8_t> bytes) {
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

struct CredentialsDeleter {
  void operator()(gnutls_certificate_credentials_st* c) const {
    gnutls_certificate_free_credentials(c);
  }
};
using Credentials = std::unique_ptr<gnutls_certificate_credentials_st, CredentialsDeleter>;

inline Credentials empty_credentials() {
  gnutls_certificate_credentials_t raw = nullptr;
  if (gnutls_certificate_allocate_credentials(&raw) < 0) return nullptr;
  return Credentials(raw);
}

// Credentials that present the pair's raw public key.
inline Credentials raw_key_credentials(const MeshKeyPair& pair) {
  auto creds = empty_credentials();
  auto key = certified_raw_key(pair);
  if (!creds || !key || !present_raw_key(creds.get(), std::move(*key))) return nullptr;
  return creds;
}

// Credentials that present `shown`'s raw public key but sign with `signer`'s
// private key: an impostor that knows the pinned key but not its secret half.
inline Credentials impostor_credentials(const MeshKeyPair& shown, const MeshKeyPair& signer) {
  auto creds = empty_credentials();
  auto key = load_ed25519_private_key(signer.seed());
  if (!creds || !key) return nullptr;
  gnutls_certificate_set_flags(creds.get(), GNUTLS_CERTIFICATE_SKIP_KEY_CERT_MATCH);
  RawPublicKey raw = raw_public_key(shown.public_key());
  const gnutls_datum_t datum{raw.data(), static_cast<unsigned>(raw.size())};
  gnutls_pcert_st pcert{};
  if (gnutls_pcert_import_rawpk_raw(&pcert, &datum, GNUTLS_X509_FMT_DER, 0, 0) < 0) return nullptr;
  if (gnutls_certificate_set_key(creds.get(), nullptr, 0, &pcert, 1, key->release()) < 0) {
    return nullptr;
  }
  return creds;
}

// Credentials that present a self-signed X.509 certificate for the pair's key.
inline Credentials x509_credentials(const MeshKeyPair& pair) {
  std::array<std::uint8_t, 48> v1 = {0x30, 0x2E, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06,
                                     0x03, 0x2B, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};
  std::copy(pair.seed().begin(), pair.seed().end(), v1.begin() + 16);
  gnutls_x509_privkey_t key = nullptr;
  gnutls_x509_crt_t crt = nullptr;
  gnutls_x509_privkey_init(&key);
  gnutls_x509_crt_init(&crt);
  const gnutls_datum_t der{v1.data(), static_cast<unsigned>(v1.size())};
  constexpr std::string_view kName = "mesh-link.invalid";
  const std::time_t now = std::time(nullptr);
  bool ok = gnutls_x509_privkey_import_pkcs8(key, &der, GNUTLS_X509_FMT_DER, nullptr,
                                             GNUTLS_PKCS_PLAIN) >= 0 &&
            gnutls_x509_crt_set_key(crt, key) >= 0 && gnutls_x509_crt_set_version(crt, 3) >= 0 &&
            gnutls_x509_crt_set_serial(crt, "\x01", 1) >= 0 &&
            gnutls_x509_crt_set_activation_time(crt, now - 3600) >= 0 &&
            gnutls_x509_crt_set_expiration_time(crt, now + 3600) >= 0 &&
            gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, kName.data(),
                                          kName.size()) >= 0 &&
            gnutls_x509_crt_sign2(crt, crt, key, GNUTLS_DIG_SHA512, 0) >= 0;
  Credentials creds = ok ? empty_credentials() : nullptr;
  if (creds && gnutls_certificate_set_x509_key(creds.get(), &crt, 1, key) < 0) creds.reset();
  gnutls_x509_crt_deinit(crt);
  gnutls_x509_privkey_deinit(key);
  return creds;
}

// Priorities for hand-built peers.
inline constexpr const char* kX509OnlyPriority = "NORMAL";
inline constexpr const char* kTls12RawKeyPriority =
    "NORMAL:-VERS-ALL:+VERS-TLS1.2:-CTYPE-ALL:+CTYPE-CLI-RAWPK:+CTYPE-SRV-RAWPK";
inline constexpr const char* kTls13RawKeyPriority =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CTYPE-ALL:+CTYPE-CLI-RAWPK:+CTYPE-SRV-RAWPK";

// A GnuTLS session with no key check of its own, reporting its failures with
// the same mapping as the mesh link.
class RawTlsPeer {
 public:
  RawTlsPeer(TlsRole role, const char* priority, bool raw_keys, Credentials credentials, int fd)
      : credentials_(std::move(credentials)) {
    unsigned flags = (role == TlsRole::Client ? GNUTLS_CLIENT : GNUTLS_SERVER) | GNUTLS_NO_SIGNAL;
    if (raw_keys) flags |= GNUTLS_ENABLE_RAWPK;
    gnutls_init(&session_, flags);
    gnutls_priority_set_direct(session_, priority, nullptr);
    if (credentials_) gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, credentials_.get());
    if (role == TlsRole::Server)
      gnutls_certificate_server_set_request(session_, GNUTLS_CERT_REQUEST);
    gnutls_transport_set_int(session_, fd);
    gnutls_handshake_set_timeout(session_, 10'000);
  }
  RawTlsPeer(const RawTlsPeer&) = delete;
  RawTlsPeer& operator=(const RawTlsPeer&) = delete;
  ~RawTlsPeer() { gnutls_deinit(session_); }

  // Nothing when the handshake succeeded, else its code. Like any sound TLS
  // peer it tells the other side why it failed.
  std::optional<MeshErrorCode> handshake() {
    int ret = 0;
    do {
      ret = gnutls_handshake(session_);
    } while (ret == GNUTLS_E_INTERRUPTED);
    if (ret == 0) return std::nullopt;
    if (ret != GNUTLS_E_FATAL_ALERT_RECEIVED && !is_transport_error(ret)) {
      gnutls_alert_send_appropriate(session_, ret);
      net::shutdown_and_drain(gnutls_transport_get_int(session_), std::chrono::seconds(10));
    }
    return code_of(ret);
  }

  // Reads one record; nothing when data arrived, else the failure's code.
  std::optional<MeshErrorCode> read_once() {
    std::array<std::uint8_t, 256> buf;
    const ssize_t n = gnutls_record_recv(session_, buf.data(), buf.size());
    if (n > 0) return std::nullopt;
    return code_of(n == 0 ? GNUTLS_E_PREMATURE_TERMINATION : static_cast<int>(n));
  }

  gnutls_session_t native() const { return session_; }

 private:
  MeshErrorCode code_of(int error) const {
    TlsFailure failure{error, std::nullopt, PeerKeyRefusal::None};
    if (error == GNUTLS_E_FATAL_ALERT_RECEIVED) failure.received_alert = gnutls_alert_get(session_);
    return map_handshake_error(failure);
  }

  Credentials credentials_;
  gnutls_session_t session_ = nullptr;
};

}  // namespace j4::core::mesh::testing
