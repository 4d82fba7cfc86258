// Against a real Secret Service: the gnome-keyring daemon that scripts/test-session
// starts, unlocked, on its private session bus.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "core/secret/secret_slot.hpp"
#include "release/release_identity.hpp"
#include "testing/child_process.hpp"
#include "testing/private_keyring.hpp"
#include "testing/temp_dir.hpp"

namespace j4::core::secret {
namespace {

struct ToolResult {
  int status;
  std::string output;
};

// Runs `secret-tool lookup` for the entry; the names hold no shell characters.
ToolResult secret_tool_lookup(const std::string& service, const std::string& user) {
  std::string command =
      "secret-tool lookup service '" + service + "' user '" + user + "' 2>/dev/null";
  ToolResult result{-1, {}};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 256> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    result.output.append(buffer.data(), n);
  result.status = ::pclose(pipe);
  return result;
}

// A cell over the Secret Service under the desktop program's names.
SecretStoreCell desktop_secret_service_cell() {
  const auto& desktop = release::release_identity().desktop;
  return SecretStoreCell(std::string(desktop.keyring_service), [&desktop] {
    return open_secret_service_store(desktop.identifier, desktop.product_name);
  });
}

std::string unique_user() {
  std::random_device random;
  return "j4-test-" + std::to_string(::getpid()) + "-" + std::to_string(random());
}

TEST(SecretServiceStore, WritesReadsAndRemovesEntriesSeenBySecretTool) {
  // Outside the test session (a developer running this binary by hand) there is no
  // throwaway keyring to write to; inside it, an unreachable service is a failure.
  if (std::getenv("J4_TEST_SESSION") == nullptr) {
    GTEST_SKIP() << "needs the keyring of scripts/test-session";
  }
  SecretStoreCell cell = desktop_secret_service_cell();
  const std::string service(release::release_identity().desktop.keyring_service);
  const std::string user = unique_user();
  CredentialSlot slot(user, cell);
  ASSERT_FALSE(slot.store_unavailable()) << "no Secret Service on the session bus";

  auto set = slot.set("first secret \xc3\xa9");
  ASSERT_TRUE(set) << set.error().display();
  auto found = secret_tool_lookup(service, user);
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.output, "first secret \xc3\xa9");

  ASSERT_TRUE(slot.set("second"));
  EXPECT_EQ(slot.get(), "second");
  EXPECT_EQ(secret_tool_lookup(service, user).output, "second");
  // Another user name under the same service is another entry.
  EXPECT_EQ(CredentialSlot(user + "-other", cell).get(), std::nullopt);

  auto removed = slot.remove();
  ASSERT_TRUE(removed) << removed.error().display();
  auto gone = secret_tool_lookup(service, user);
  EXPECT_NE(gone.status, 0);
  EXPECT_EQ(gone.output, "");
  EXPECT_EQ(slot.get(), std::nullopt);
  EXPECT_TRUE(slot.remove());  // already gone: still removed
}

// A keyring that exists but is locked must not read as a missing entry: the
// desktop would then make a new link key in place of the one its consoles pin.
// This needs a keyring that may be locked without disturbing the tests that
// share the session's: a daemon of the test's own on a private bus. The
// Secret Service client always talks to the session bus, which a process
// picks once, so the checks run in a child process whose session bus is the
// private one.
constexpr const char* kChildMark = "J4_LOCKED_KEYRING_CHILD";

void check_lookup_on_a_lockable_keyring(const std::string& bus_address) {
  SecretStoreCell cell = desktop_secret_service_cell();
  CredentialSlot key("mesh-key:p-1", cell);
  CredentialSlot never("mesh-key:p-2", cell);
  ASSERT_FALSE(key.store_unavailable()) << "no Secret Service on the private bus";

  ASSERT_TRUE(key.set("stored key"));
  EXPECT_EQ(key.lookup().value_or(std::nullopt), "stored key");
  auto absent = never.lookup();
  ASSERT_TRUE(absent.has_value()) << absent.error().display();
  EXPECT_EQ(*absent, std::nullopt);

  ASSERT_TRUE(testing::lock_default_collection(bus_address));
  auto locked = key.lookup();
  ASSERT_FALSE(locked.has_value()) << "a locked entry read as " << locked->value_or("missing");
  EXPECT_EQ(locked.error().display(), "the credential store entry is locked");
  // A missing entry is still missing while the collection is locked.
  auto missing = never.lookup();
  ASSERT_TRUE(missing.has_value()) << missing.error().display();
  EXPECT_EQ(*missing, std::nullopt);
}

TEST(SecretServiceStore, LookupTellsALockedEntryFromAMissingOneWithoutUnlocking) {
  if (std::getenv(kChildMark) != nullptr) {
    check_lookup_on_a_lockable_keyring(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
    return;
  }
  testing::PrivateKeyring keyring;
  testing::TempDir scratch;
  testing::Environment env = testing::inherited_environment();
  env["DBUS_SESSION_BUS_ADDRESS"] = keyring.bus_address();
  env[kChildMark] = "1";
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const auto child =
      testing::run_to_end({"/proc/self/exe", std::string("--gtest_filter=") +
                                                 test->test_suite_name() + "." + test->name()},
                          env, scratch.path());
  EXPECT_EQ(child.exit_code, 0) << child.out << child.err;
}

}  // namespace
}  // namespace j4::core::secret
