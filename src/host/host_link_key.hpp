#pragma once
// The desktop's link key: the Ed25519 key pair that the host presents on
// every media link and whose public half every prepared console pins. It is
// kept in the credential-store entry "mesh-key:" + peer id as standard padded
// base64 of its 83-byte PKCS#8 document, and made there on the host's first
// start.

#include "core/mesh/mesh_key_pair.hpp"
#include "core/secret/secret_slot.hpp"
#include "core/util/error.hpp"
#include "host/console_preparation.hpp"

namespace j4::host {

// The key pair in `slot`, or a new one stored there when the entry does not
// exist. Only a definite "no such entry" makes a new key: an entry that
// cannot be read (a store that is down, locked or failing) never is replaced.
// Errors:
//   "link_key_unavailable": the entry cannot be read, its document does not
//     load, or no new key could be made (`make`, generate_mesh_key_pair when
//     empty);
//   "the stored link key is not standard base64" (a plain message);
//   the credential store's error when a new key cannot be stored.
core::Result<core::mesh::MeshKeyPair> load_or_create_host_key(const core::secret::SecretSlot& slot,
                                                              const KeyPairMaker& make = {});

}  // namespace j4::host
