/*
 * Returns the host key from its credential slot by decoding and loading the stored base64
 * document. When the slot holds no entry, it makes, stores and returns a new pair.
 */
#include "host/host_link_key.hpp"

#include "core/util/base64.hpp"

namespace j4::host {

core::Result<core::mesh::MeshKeyPair> load_or_create_host_key(const core::secret::SecretSlot& slot,
                                                              const KeyPairMaker& make) {
  // Outer error: the entry could not be read. Empty inner value: there is no entry.
  auto stored = slot.lookup();
  if (!stored) return core::fail_code("link_key_unavailable");
  if (*stored) {
    auto document = core::decode_base64(**stored);
    if (!document) return core::fail("the stored link key is not standard base64");
    auto pair = core::mesh::load_mesh_key_pair(*document);
    if (!pair) return core::fail_code("link_key_unavailable");
    return std::move(*pair);
  }
  auto made = make ? make() : core::mesh::generate_mesh_key_pair();
  if (!made) return core::fail_code("link_key_unavailable");
  if (auto saved = slot.set(core::encode_base64(made->document())); !saved) {
    return std::unexpected(std::move(saved.error()));
  }
  return std::move(*made);
}

}  // namespace j4::host
