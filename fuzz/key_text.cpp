// Key texts and presented raw keys: a text that parses is the canonical text of
// its key (after trimming); a key's text parses back to it; a presented key is
// accepted exactly when it is the pinned key's 44 bytes.

#include <algorithm>

#include "core/mesh/peer_key.hpp"
#include "core/mesh/pinned_key.hpp"
#include "core/util/text.hpp"
#include "fuzz_check.hpp"

namespace {

namespace mesh = j4::core::mesh;

void check_text(std::string_view text) {
  const auto key = mesh::parse_public_key(text);
  if (!key) return;
  FUZZ_CHECK(mesh::encode_public_key(*key) == j4::core::trim(text));
}

void check_key_bytes(std::span<const std::uint8_t> input) {
  if (input.size() < mesh::kEd25519KeySize) return;
  mesh::PeerKey key;
  std::copy_n(input.begin(), key.bytes.size(), key.bytes.begin());
  const std::string text = mesh::encode_public_key(key);
  FUZZ_CHECK(text.size() == 52);
  FUZZ_CHECK(mesh::parse_public_key(text) == key);
  FUZZ_CHECK(mesh::parse_public_key(" \t" + text + "\n") == key);
}

void check_presented(std::span<const std::uint8_t> presented) {
  // Pinned: the key in the presented bytes' place, so both outcomes are reached.
  mesh::PeerKey pinned;
  if (presented.size() >= mesh::kEd25519KeySize) {
    std::copy_n(presented.end() - mesh::kEd25519KeySize, pinned.bytes.size(), pinned.bytes.begin());
  }
  const auto raw = mesh::raw_public_key(pinned);
  const bool exact = std::ranges::equal(presented, raw);
  const bool well_formed = presented.size() == mesh::kRawPublicKeySize &&
                           std::ranges::equal(presented.first(mesh::kEd25519SpkiHeader.size()),
                                              mesh::kEd25519SpkiHeader);
  const auto check = mesh::verify_pinned_key(presented, pinned);
  FUZZ_CHECK((check == mesh::PinCheck::Accepted) == exact);
  FUZZ_CHECK((check == mesh::PinCheck::BadEncoding) == !well_formed);

  // Any other pinned key refuses the same bytes.
  mesh::PeerKey other = pinned;
  other.bytes[0] ^= 1;
  FUZZ_CHECK(mesh::verify_pinned_key(presented, other) != mesh::PinCheck::Accepted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  check_text(j4::fuzz::as_text(input));
  check_key_bytes(input);
  check_presented(input);
  return 0;
}
