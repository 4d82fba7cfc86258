#pragma once
// The link key pair: an Ed25519 key held as its 83-byte PKCS#8 version 2
// document (RFC 5958 OneAsymmetricKey with the public key, RFC 8410 encoding)
// together with its public key.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "core/mesh/mesh_error.hpp"
#include "core/mesh/peer_key.hpp"

namespace j4::core::mesh {

inline constexpr std::size_t kMeshKeyDocumentSize = 83;

// Made only by generate_mesh_key_pair and load_mesh_key_pair, so the public key
// always matches the seed. The document is wiped when the pair goes away.
class MeshKeyPair {
 public:
  MeshKeyPair(const MeshKeyPair&) = default;
  MeshKeyPair& operator=(const MeshKeyPair&) = default;
  MeshKeyPair(MeshKeyPair&&) = default;
  MeshKeyPair& operator=(MeshKeyPair&&) = default;
  ~MeshKeyPair();

  // The PKCS#8 document, the form in which the pair is stored. Secret.
  std::span<const std::uint8_t> document() const { return document_; }
  const PeerKey& public_key() const { return public_key_; }
  // The 32-byte private seed inside the document. Secret.
  std::span<const std::uint8_t, 32> seed() const;

 private:
  friend std::expected<MeshKeyPair, MeshErrorCode> load_mesh_key_pair(
      std::span<const std::uint8_t> document);
  MeshKeyPair(std::span<const std::uint8_t> document, const PeerKey& public_key);

  std::vector<std::uint8_t> document_;
  PeerKey public_key_;
};

// Draws a new seed from the system's key-grade random source and gives its key
// pair; LinkKeyUnavailable when no random bytes or no key could be made.
std::expected<MeshKeyPair, MeshErrorCode> generate_mesh_key_pair();

// Reads an 83-byte version 2 document and checks that its public key is the one
// its seed derives. LinkKeyUnavailable for a version 1 document (no public key),
// another algorithm, trailing or missing bytes, any other encoding, or a public
// key that does not match the seed.
std::expected<MeshKeyPair, MeshErrorCode> load_mesh_key_pair(
    std::span<const std::uint8_t> document);

}  // namespace j4::core::mesh
