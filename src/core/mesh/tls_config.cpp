/*
 * Sets up GnuTLS for the mesh link. It derives and checks this side's signing key, loads it into
 * certificate credentials as a raw public key, and wraps the credentials, a priority cache and the
 * peer verifier in a move-only config. build_tls_config runs these steps in order, and both role
 * functions call it with their own verifier type, from which the config later reads its role. The
 * config frees its GnuTLS handles when destroyed and cannot be copied, so share_tls_config hands
 * it to sessions behind a shared pointer.
 */
#include "core/mesh/tls_config.hpp"

#include <gnutls/abstract.h>

#include <utility>

namespace j4::core::mesh {

std::expected<CertifiedRawKey, MeshErrorCode> certified_raw_key(const MeshKeyPair& pair) {
  auto key = load_ed25519_private_key(pair.seed());
  if (!key) return std::unexpected(MeshErrorCode::LinkKeyUnavailable);
  const auto derived = ed25519_public_key_of(key->get());
  // Comparing the derived public key with the stored one catches a seed and a public key that do
  // not belong together before the key is presented.
  if (!derived || *derived != pair.public_key()) {
    return std::unexpected(MeshErrorCode::LinkKeyUnavailable);
  }
  return CertifiedRawKey(raw_public_key(pair.public_key()), std::move(*key));
}

std::expected<void, MeshErrorCode> present_raw_key(gnutls_certificate_credentials_t credentials,
                                                   CertifiedRawKey key) {
  gnutls_pcert_st pcert{};
  const gnutls_datum_t raw{const_cast<unsigned char*>(key.raw_key_.data()),
                           static_cast<unsigned>(key.raw_key_.size())};
  // The 44 bytes are imported as DER, matching the SubjectPublicKeyInfo layout that raw_public_key
  // produces.
  if (gnutls_pcert_import_rawpk_raw(&pcert, &raw, GNUTLS_X509_FMT_DER, 0, 0) < 0) {
    return std::unexpected(MeshErrorCode::LinkKeyUnavailable);
  }
  // The credentials own the certificate and the key from here on, failure or
  // not: a failed call leaves them to be freed with the credentials.
  if (gnutls_certificate_set_key(credentials, nullptr, 0, &pcert, 1, key.signing_key_.release()) <
      0) {
    return std::unexpected(MeshErrorCode::LinkKeyUnavailable);
  }
  return {};
}

// The moved-from config keeps its verifier but holds null handles, so its destructor frees
// nothing.
MeshTlsConfig::MeshTlsConfig(MeshTlsConfig&& other) noexcept
    : verifier_(other.verifier_),
      credentials_(std::exchange(other.credentials_, nullptr)),
      priority_(std::exchange(other.priority_, nullptr)) {}

MeshTlsConfig& MeshTlsConfig::operator=(MeshTlsConfig&& other) noexcept {
  if (this != &other) {
    // This config's own handles are freed before it takes the other's, so none are lost.
    release();
    verifier_ = other.verifier_;
    credentials_ = std::exchange(other.credentials_, nullptr);
    priority_ = std::exchange(other.priority_, nullptr);
  }
  return *this;
}

MeshTlsConfig::~MeshTlsConfig() { release(); }

void MeshTlsConfig::release() {
  if (priority_ != nullptr) gnutls_priority_deinit(priority_);
  if (credentials_ != nullptr) gnutls_certificate_free_credentials(credentials_);
  // With both handles null, a second release frees nothing.
  priority_ = nullptr;
  credentials_ = nullptr;
}

TlsRole MeshTlsConfig::role() const {
  // A PinnedServerKey verifies a server, so a config holding one belongs to the client.
  return std::holds_alternative<PinnedServerKey>(verifier_) ? TlsRole::Client : TlsRole::Server;
}

const PeerKey& MeshTlsConfig::pinned_key() const {
  return std::visit([](const auto& v) -> const PeerKey& { return v.pinned; }, verifier_);
}

PinCheck MeshTlsConfig::verify_peer_key(std::span<const std::uint8_t> presented) const {
  return std::visit([&](const auto& v) { return v.verify(presented); }, verifier_);
}

std::string MeshTlsConfig::debug_string() const {
  return std::visit([](const auto& v) { return v.debug_string(); }, verifier_);
}

std::expected<MeshTlsConfig, MeshErrorCode> build_tls_config(const MeshKeyPair& own,
                                                             MeshTlsConfig::Verifier verifier) {
  auto key = certified_raw_key(own);
  if (!key) return std::unexpected(key.error());

  gnutls_certificate_credentials_t credentials = nullptr;
  if (gnutls_certificate_allocate_credentials(&credentials) < 0) {
    return std::unexpected(MeshErrorCode::LinkProtocolError);
  }
  // From here the config owns what it holds, so every return frees it.
  MeshTlsConfig config(verifier, credentials, nullptr);
  if (auto presented = present_raw_key(credentials, std::move(*key)); !presented) {
    return std::unexpected(presented.error());
  }
  if (gnutls_priority_init2(&config.priority_, kMeshLinkPriority, nullptr, 0) < 0) {
    // Resetting to null stops the destructor from passing whatever the failed call left to
    // gnutls_priority_deinit; the credentials are still freed.
    config.priority_ = nullptr;
    return std::unexpected(MeshErrorCode::LinkProtocolError);
  }
  return config;
}

std::expected<MeshTlsConfig, MeshErrorCode> client_tls_config(const MeshKeyPair& own,
                                                              PinnedServerKey server) {
  return build_tls_config(own, server);
}

std::expected<MeshTlsConfig, MeshErrorCode> server_tls_config(const MeshKeyPair& own,
                                                              PinnedClientKey client) {
  return build_tls_config(own, client);
}

// The pointee is const, so sessions can read the handles but cannot move or reassign them.
std::shared_ptr<const MeshTlsConfig> share_tls_config(MeshTlsConfig config) {
  return std::make_shared<const MeshTlsConfig>(std::move(config));
}

}  // namespace j4::core::mesh
