#pragma once
// The TLS setup of the mesh link: TLS 1.3 only, raw Ed25519 public keys
// (RFC 7250) on both sides in place of certificates, client authentication
// mandatory, and exactly one pinned key accepted from the peer.
//
// A config is built once per link from this side's key pair and the peer's
// pinned key, then shared by the sessions that use it.

#include <gnutls/gnutls.h>

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/mesh/ed25519_key.hpp"
#include "core/mesh/mesh_error.hpp"
#include "core/mesh/mesh_key_pair.hpp"
#include "core/mesh/pinned_key.hpp"

namespace j4::core::mesh {

// The server name the client sends; the verifiers ignore it.
inline constexpr std::string_view kMeshLinkServerName = "mesh-link.invalid";

// TLS 1.3 with the library's default ciphers and groups, Ed25519 signatures
// only, raw public keys only for both certificate types.
inline constexpr const char* kMeshLinkPriority =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-SIGN-ALL:+SIGN-EDDSA-ED25519:"
    "-CTYPE-ALL:+CTYPE-CLI-RAWPK:+CTYPE-SRV-RAWPK";

// The key this side presents: its 44-byte raw public key and the signing key.
class CertifiedRawKey {
 public:
  const RawPublicKey& raw_key() const { return raw_key_; }
  gnutls_privkey_t signing_key() const { return signing_key_.get(); }

 private:
  friend std::expected<CertifiedRawKey, MeshErrorCode> certified_raw_key(const MeshKeyPair&);
  friend std::expected<void, MeshErrorCode> present_raw_key(gnutls_certificate_credentials_t,
                                                            CertifiedRawKey);
  CertifiedRawKey(const RawPublicKey& raw, UniquePrivkey key)
      : raw_key_(raw), signing_key_(std::move(key)) {}
  RawPublicKey raw_key_;
  UniquePrivkey signing_key_;
};

// Loads the pair's seed as the signing key and checks that the public key it
// derives is the pair's own (GnuTLS does not check that for raw Ed25519 keys).
// LinkKeyUnavailable when GnuTLS refuses the key or the halves do not match.
std::expected<CertifiedRawKey, MeshErrorCode> certified_raw_key(const MeshKeyPair& pair);

// Makes `credentials` present `key` as the only raw public key; the credentials
// take the key over. LinkKeyUnavailable when GnuTLS refuses it.
std::expected<void, MeshErrorCode> present_raw_key(gnutls_certificate_credentials_t credentials,
                                                   CertifiedRawKey key);

enum class TlsRole { Client, Server };

// A finished, immutable link configuration: this side's presented key, the
// verifier of the peer's key and the session priorities.
class MeshTlsConfig {
 public:
  MeshTlsConfig(MeshTlsConfig&& other) noexcept;
  MeshTlsConfig& operator=(MeshTlsConfig&& other) noexcept;
  MeshTlsConfig(const MeshTlsConfig&) = delete;
  MeshTlsConfig& operator=(const MeshTlsConfig&) = delete;
  ~MeshTlsConfig();

  TlsRole role() const;
  const PeerKey& pinned_key() const;
  // Checks a key the peer presented against the pinned one.
  PinCheck verify_peer_key(std::span<const std::uint8_t> presented) const;
  // The verifier's debug form.
  std::string debug_string() const;

  gnutls_certificate_credentials_t credentials() const { return credentials_; }
  gnutls_priority_t priority() const { return priority_; }

 private:
  using Verifier = std::variant<PinnedClientKey, PinnedServerKey>;
  friend std::expected<MeshTlsConfig, MeshErrorCode> build_tls_config(const MeshKeyPair&, Verifier);
  MeshTlsConfig(Verifier verifier, gnutls_certificate_credentials_t credentials,
                gnutls_priority_t priority)
      : verifier_(verifier), credentials_(credentials), priority_(priority) {}
  void release();

  Verifier verifier_;
  gnutls_certificate_credentials_t credentials_ = nullptr;
  gnutls_priority_t priority_ = nullptr;
};

// The console's side: presents `own`, accepts only the server key `server`.
// LinkKeyUnavailable when `own` cannot be presented, LinkProtocolError when
// GnuTLS cannot set up the credentials or priorities.
std::expected<MeshTlsConfig, MeshErrorCode> client_tls_config(const MeshKeyPair& own,
                                                              PinnedServerKey server);

// The desktop's side: presents `own`, requires a client key and accepts only
// `client`. Failures as for client_tls_config.
std::expected<MeshTlsConfig, MeshErrorCode> server_tls_config(const MeshKeyPair& own,
                                                              PinnedClientKey client);

// Places a finished config behind a shared pointer for its sessions.
std::shared_ptr<const MeshTlsConfig> share_tls_config(MeshTlsConfig config);

}  // namespace j4::core::mesh
