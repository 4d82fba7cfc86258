/*
 * Checks the process-wide credential cell after it is named from the release identity and given an
 * in-memory store before its first use. Slot writes must land in that store under the keyring
 * service name, and a second store is refused.
 */
#include "core/secret/default_secret_store.hpp"

#include <gtest/gtest.h>

#include "core/secret/secret_slot.hpp"
#include "core/secret/secret_store_memory.hpp"
#include "release/release_identity.hpp"

namespace j4::core::secret {
namespace {

// The only test that touches the process-wide store: it installs the in-memory
// backend first, so no test reaches the developer's own keyring.
TEST(DefaultSecretStore, TakesAnInstalledStoreBeforeFirstUseAndKeepsIt) {
  const auto& desktop = release::release_identity().desktop;
  // Naming must come first: installing creates the cell, and after that naming is refused.
  ASSERT_TRUE(name_default_secret_store({std::string(desktop.keyring_service),
                                         std::string(desktop.identifier),
                                         std::string(desktop.product_name)}));
  // A raw pointer is kept to inspect the store after the cell takes ownership.
  auto* memory = new MemorySecretStore();
  ASSERT_TRUE(install_default_secret_store(std::unique_ptr<SecretStore>(memory)));

  auto slot = make_secret_slot("relay-token");
  EXPECT_FALSE(slot->store_unavailable());
  ASSERT_TRUE(slot->set("bridge-credential"));
  const std::string service(release::release_identity().desktop.keyring_service);
  EXPECT_EQ(memory->read(service, "relay-token").value(), "bridge-credential");

  auto mesh = mesh_secret_slots("p-9");
  ASSERT_TRUE(mesh.key->set("k"));
  EXPECT_EQ(memory->read(service, "mesh-key:p-9").value(), "k");

  // The cell is open now, so a replacement is refused and the earlier value stays readable.
  EXPECT_FALSE(install_default_secret_store(std::make_unique<MemorySecretStore>()));
  EXPECT_EQ(slot->get(), "bridge-credential");
}

}  // namespace
}  // namespace j4::core::secret
