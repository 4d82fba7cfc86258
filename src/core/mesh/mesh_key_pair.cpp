/*
 * Creates and reads the link key pair in its 83-byte layout: a fixed 16-byte header, the 32-byte
 * seed, a 3-byte tag, then the 32-byte public key. Generation fills the seed with random bytes,
 * derives the public key, assembles the layout and then hands it to load_mesh_key_pair. Loading is
 * therefore the only path that builds a MeshKeyPair, and every pair has passed the same structural
 * and key-match checks. Secret copies are overwritten with gnutls_memset once they are no longer
 * needed.
 */
#include "core/mesh/mesh_key_pair.hpp"

#include <gnutls/gnutls.h>

#include <algorithm>

#include "core/mesh/ed25519_key.hpp"
#include "core/util/crypto.hpp"

namespace j4::core::mesh {
namespace {

// The fixed DER around the seed and the public key. Neither GnuTLS nor any other
// library on the target systems imports version 2 documents, so the layout is
// read and written here byte for byte.
constexpr std::array<std::uint8_t, 16> kHeader = {
    0x30, 0x51,                                // SEQUENCE of 81 bytes
    0x02, 0x01, 0x01,                          // INTEGER 1: version 2
    0x30, 0x05, 0x06, 0x03, 0x2B, 0x65, 0x70,  // AlgorithmIdentifier Ed25519
    0x04, 0x22, 0x04, 0x20,                    // OCTET STRING { OCTET STRING (32) }
};
constexpr std::array<std::uint8_t, 3> kPublicKeyTag = {0x81, 0x21, 0x00};  // [1] 33 bytes
// The seed starts at byte 16, and the public key at 16 + 32 + 3 = 51. The static_assert holds the
// total at 51 + 32 = 83.
constexpr std::size_t kSeedOffset = kHeader.size();
constexpr std::size_t kPublicKeyOffset = kSeedOffset + 32 + kPublicKeyTag.size();
static_assert(kPublicKeyOffset + kEd25519KeySize == kMeshKeyDocumentSize);

}  // namespace

MeshKeyPair::MeshKeyPair(std::span<const std::uint8_t> document, const PeerKey& public_key)
    : document_(document.begin(), document.end()), public_key_(public_key) {}

// Overwrites the stored document, including the seed, before the vector releases its memory.
MeshKeyPair::~MeshKeyPair() {
  if (!document_.empty()) gnutls_memset(document_.data(), 0, document_.size());
}

std::span<const std::uint8_t, 32> MeshKeyPair::seed() const {
  return std::span<const std::uint8_t>(document_).subspan<kSeedOffset, 32>();
}

// The seed is filled and derived before the header bytes are written, so a failure never produces
// a partial layout.
std::expected<MeshKeyPair, MeshErrorCode> generate_mesh_key_pair() {
  std::array<std::uint8_t, kMeshKeyDocumentSize> document{};
  const auto seed = std::span(document).subspan<kSeedOffset, 32>();
  if (!fill_random(seed)) return std::unexpected(MeshErrorCode::LinkKeyUnavailable);
  const auto public_key = derive_ed25519_public_key(seed);
  if (!public_key) {
    // Clears the random seed from the stack before reporting the failure.
    gnutls_memset(document.data(), 0, document.size());
    return std::unexpected(MeshErrorCode::LinkKeyUnavailable);
  }
  std::ranges::copy(kHeader, document.begin());
  std::ranges::copy(kPublicKeyTag, document.begin() + kSeedOffset + 32);
  std::ranges::copy(public_key->bytes, document.begin() + kPublicKeyOffset);
  // Loading re-checks the assembled bytes and copies them into the pair, which lets the local
  // array be wiped on the next line.
  auto pair = load_mesh_key_pair(document);
  gnutls_memset(document.data(), 0, document.size());
  return pair;
}

std::expected<MeshKeyPair, MeshErrorCode> load_mesh_key_pair(
    std::span<const std::uint8_t> document) {
  // Every rejection reports the same LinkKeyUnavailable, whatever check failed.
  const auto unavailable = std::unexpected(MeshErrorCode::LinkKeyUnavailable);
  // Size is checked first. A 48-byte document with no public key, or one trailing byte, fails here
  // before any other check.
  if (document.size() != kMeshKeyDocumentSize) return unavailable;
  if (!std::ranges::equal(document.first<kHeader.size()>(), kHeader)) return unavailable;
  if (!std::ranges::equal(document.subspan(kSeedOffset + 32, kPublicKeyTag.size()),
                          kPublicKeyTag)) {
    return unavailable;
  }
  PeerKey stored;
  std::ranges::copy(document.subspan(kPublicKeyOffset), stored.bytes.begin());
  const auto derived = derive_ed25519_public_key(document.subspan<kSeedOffset, 32>());
  // The stored public key must equal the one re-derived from the seed. One changed bit in either
  // the seed or the key rejects the document.
  if (!derived || *derived != stored) return unavailable;
  return MeshKeyPair(document, stored);
}

}  // namespace j4::core::mesh
