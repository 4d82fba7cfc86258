#pragma once
// The console's own link key, the configuration's "privateKey": standard
// padded base64 of an 83-byte PKCS#8 version 2 Ed25519 document.

#include <string_view>

#include "core/mesh/mesh_key_pair.hpp"
#include "core/util/error.hpp"

namespace j4::console {

// The key pair in `text`. Errors: "the console key is not standard base64"
// (a plain message) when it does not decode; "console_key_invalid" when the
// bytes are not a version 2 document whose public key matches its seed.
core::Result<core::mesh::MeshKeyPair> parse_console_key(std::string_view text);

}  // namespace j4::console
