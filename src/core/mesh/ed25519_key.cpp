/*
 * Turns a 32-byte Ed25519 seed into a GnuTLS signing key by putting a fixed PKCS#8 prefix in front
 * of it and importing the result. It also reads the public key back out of such a key, and
 * derive_ed25519_public_key chains the two steps and frees the key when it returns. Secret buffers
 * are zeroed once GnuTLS no longer needs them.
 */
#include "core/mesh/ed25519_key.hpp"

#include <gnutls/x509.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "core/util/gnutls_release.hpp"

namespace j4::core::mesh {
namespace {

// The RFC 8410 version 1 PKCS#8 document of a seed: the only Ed25519 private
// key form GnuTLS imports that makes it compute the public half itself.
constexpr std::array<std::uint8_t, 16> kPkcs8V1Header = {
    0x30, 0x2E, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06, 0x03, 0x2B, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20,
};

struct X509PrivkeyDeleter {
  void operator()(gnutls_x509_privkey_int* key) const { gnutls_x509_privkey_deinit(key); }
};

// Frees GnuTLS-allocated key material after wiping it.
struct DatumGuard {
  // Stays null when the export fails before filling it, which the destructor checks before wiping
  // and freeing.
  gnutls_datum_t datum{nullptr, 0};
  ~DatumGuard() {
    if (datum.data == nullptr) return;
    gnutls_memset(datum.data, 0, datum.size);
    gnutls_release(datum.data);
  }
};

}  // namespace

std::optional<UniquePrivkey> load_ed25519_private_key(std::span<const std::uint8_t, 32> seed) {
  // The 16 prefix bytes followed by the 32 seed bytes make a 48-byte DER document.
  std::array<std::uint8_t, kPkcs8V1Header.size() + 32> document{};
  std::ranges::copy(kPkcs8V1Header, document.begin());
  std::ranges::copy(seed, document.begin() + kPkcs8V1Header.size());

  gnutls_x509_privkey_t raw_x509 = nullptr;
  if (gnutls_x509_privkey_init(&raw_x509) < 0) return std::nullopt;
  std::unique_ptr<gnutls_x509_privkey_int, X509PrivkeyDeleter> x509(raw_x509);
  const gnutls_datum_t datum{document.data(), static_cast<unsigned>(document.size())};
  const int imported = gnutls_x509_privkey_import_pkcs8(x509.get(), &datum, GNUTLS_X509_FMT_DER,
                                                        nullptr, GNUTLS_PKCS_PLAIN);
  // The seed copy is zeroed before the import result is examined, so no early return leaves it in
  // memory.
  gnutls_memset(document.data(), 0, document.size());
  if (imported < 0) return std::nullopt;
  if (gnutls_x509_privkey_get_pk_algorithm(x509.get()) != GNUTLS_PK_EDDSA_ED25519) {
    return std::nullopt;
  }

  gnutls_privkey_t raw_key = nullptr;
  if (gnutls_privkey_init(&raw_key) < 0) return std::nullopt;
  UniquePrivkey key(raw_key);
  // If this fails, x509 still owns the key and frees it on return.
  if (gnutls_privkey_import_x509(key.get(), x509.get(), GNUTLS_PRIVKEY_IMPORT_AUTO_RELEASE) < 0) {
    return std::nullopt;
  }
  // The abstract key now owns the x509 key.
  (void)x509.release();
  return key;
}

std::optional<PeerKey> ed25519_public_key_of(gnutls_privkey_t key) {
  gnutls_ecc_curve_t curve = GNUTLS_ECC_CURVE_INVALID;
  DatumGuard x;
  // Only x is requested; the curve and size check below decides whether it is an Ed25519 public
  // key.
  if (gnutls_privkey_export_ecc_raw2(key, &curve, &x.datum, nullptr, nullptr, 0) < 0) {
    return std::nullopt;
  }
  if (curve != GNUTLS_ECC_CURVE_ED25519 || x.datum.size != kEd25519KeySize) return std::nullopt;
  PeerKey out;
  std::memcpy(out.bytes.data(), x.datum.data, kEd25519KeySize);
  return out;
}

std::optional<PeerKey> derive_ed25519_public_key(std::span<const std::uint8_t, 32> seed) {
  auto key = load_ed25519_private_key(seed);
  if (!key) return std::nullopt;
  return ed25519_public_key_of(key->get());
}

}  // namespace j4::core::mesh
