/*
 * Tests load_or_create_host_key against an in-memory credential store and a scripted one. A first
 * call makes and stores a key that a second call loads. A stored value that does not load is
 * reported and kept. A store that cannot be read, a maker that fails and a write that fails each
 * end with an error. Each test checks both the result and what the store then holds.
 */
#include "host/host_link_key.hpp"

#include <gtest/gtest.h>

#include "core/secret/secret_store_memory.hpp"
#include "core/util/base64.hpp"
#include "testing/test_secret_store.hpp"

namespace j4::host {
namespace {

using core::secret::CredentialSlot;
using core::secret::SecretStore;
using core::secret::SecretStoreCell;

// A store whose reads fail (as a locked keyring's do) or find nothing, and
// whose writes fail or are counted.
class ScriptedStore final : public SecretStore {
 public:
  // With readable false every read fails; otherwise each read finds no entry, which leads
  // load_or_create_host_key to make a key.
  ScriptedStore(bool readable, bool writable) : readable_(readable), writable_(writable) {}
  core::Result<std::optional<std::string>> read(std::string_view, std::string_view) override {
    if (!readable_) return core::fail("the credential store entry is locked");
    return std::optional<std::string>();
  }
  // Counted even when refused, so a test can tell whether a write was tried.
  core::Status write(std::string_view, std::string_view, std::string_view) override {
    ++writes;
    if (!writable_) return core::fail("writing to the Secret Service: refused");
    return {};
  }
  core::Result<bool> remove(std::string_view, std::string_view) override { return false; }
  int writes = 0;

 private:
  bool readable_;
  bool writable_;
};

class HostLinkKeyTest : public ::testing::Test {
 protected:
  // The raw pointer is kept for inspection while ownership passes to the cell through preset
  // below. Members are built in this order, so preset runs once cell exists.
  core::secret::MemorySecretStore* memory = new core::secret::MemorySecretStore();
  SecretStoreCell cell{j4::testing::desktop_keyring_service(), nullptr};
  // Kept as a value because a fixture member cannot assert; the first test asserts it.
  const bool preset = cell.preset(std::unique_ptr<SecretStore>(memory));
  CredentialSlot slot{"mesh-key:desk-1", cell};
};

TEST_F(HostLinkKeyTest, TheFirstStartMakesTheKeyAndLaterStartsLoadIt) {
  ASSERT_TRUE(preset);
  auto made = load_or_create_host_key(slot);
  ASSERT_TRUE(made.has_value()) << made.error().display();
  const auto stored = slot.get();
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->size(), 112u);  // 83 bytes in padded base64
  EXPECT_EQ(core::decode_base64(*stored),
            core::Bytes(made->document().begin(), made->document().end()));

  // The entry now exists, so this call loads instead of making a key, and the same public key
  // shows it.
  auto again = load_or_create_host_key(slot);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->public_key(), made->public_key());
}

TEST_F(HostLinkKeyTest, AStoredKeyThatDoesNotLoadIsNeverReplaced) {
  struct Case {
    std::string what;
    std::string stored;
    std::string error;
  };
  auto other = core::mesh::generate_mesh_key_pair();
  ASSERT_TRUE(other.has_value());
  core::Bytes altered(other->document().begin(), other->document().end());
  altered.back() ^= 1;  // the public key no longer matches the seed
  // Failures at three stages: decoding, a 48-byte value that decodes but does not load, and a
  // well-formed document whose public key was altered.
  const std::vector<Case> cases = {
      {"not base64", "not base64!", "the stored link key is not standard base64"},
      {"not a key document", core::encode_base64(core::Bytes(48, 7)), "link_key_unavailable"},
      {"a mismatched public key", core::encode_base64(altered), "link_key_unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(slot.set(c.stored));
    auto loaded = load_or_create_host_key(slot);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().display(), c.error);
    // The stored value is unchanged: a failed load never writes.
    EXPECT_EQ(slot.get(), c.stored);
  }
}

TEST(HostLinkKey, AnUnreadableEntryIsUnavailableAndNothingIsWritten) {
  auto* store = new ScriptedStore(false, true);
  SecretStoreCell cell{j4::testing::desktop_keyring_service(), nullptr};
  ASSERT_TRUE(cell.preset(std::unique_ptr<SecretStore>(store)));
  bool made = false;
  // The maker must not run, because an unreadable entry is not a missing one.
  auto loaded = load_or_create_host_key(CredentialSlot("mesh-key:desk-1", cell), [&] {
    made = true;
    return core::mesh::generate_mesh_key_pair();
  });
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().display(), "link_key_unavailable");
  EXPECT_FALSE(made);
  EXPECT_EQ(store->writes, 0);
}

TEST_F(HostLinkKeyTest, AKeyThatCannotBeMadeOrStoredEndsTheStart) {
  auto unmade = load_or_create_host_key(slot, [] {
    return std::expected<core::mesh::MeshKeyPair, core::mesh::MeshErrorCode>(
        std::unexpected(core::mesh::MeshErrorCode::LinkKeyUnavailable));
  });
  ASSERT_FALSE(unmade.has_value());
  EXPECT_EQ(unmade.error().display(), "link_key_unavailable");
  // Nothing is stored when no key was made.
  EXPECT_EQ(slot.get(), std::nullopt);

  SecretStoreCell refusing{j4::testing::desktop_keyring_service(), nullptr};
  ASSERT_TRUE(refusing.preset(std::make_unique<ScriptedStore>(true, false)));
  auto unstored = load_or_create_host_key(CredentialSlot("mesh-key:desk-1", refusing));
  ASSERT_FALSE(unstored.has_value());
  // The read finds no entry, so a key is made; the failed write's message comes back prefixed with
  // the store's write context.
  EXPECT_EQ(unstored.error().display(),
            std::string(core::secret::kWriteContext) + ": writing to the Secret Service: refused");

  // A store that is down cannot be read either, so it is unavailable, not
  // "missing": nothing is generated for it.
  SecretStoreCell down(j4::testing::desktop_keyring_service(),
                       []() -> core::Result<std::unique_ptr<SecretStore>> {
                         return core::fail("no default credential store: none");
                       });
  auto unopened = load_or_create_host_key(CredentialSlot("mesh-key:desk-1", down));
  ASSERT_FALSE(unopened.has_value());
  EXPECT_EQ(unopened.error().display(), "link_key_unavailable");
}

}  // namespace
}  // namespace j4::host
