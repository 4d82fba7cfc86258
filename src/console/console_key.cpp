#include "console/console_key.hpp"

#include <algorithm>

#include "core/util/base64.hpp"

namespace j4::console {

core::Result<core::mesh::MeshKeyPair> parse_console_key(std::string_view text) {
  auto document = core::decode_base64(text);
  if (!document) return core::fail("the console key is not standard base64");
  auto pair = core::mesh::load_mesh_key_pair(*document);
  // The decoded bytes hold the seed: wipe them before they are freed.
  std::fill(document->begin(), document->end(), std::uint8_t{0});
  if (!pair) return core::fail_code("console_key_invalid");
  return std::move(*pair);
}

}  // namespace j4::console
