// Against a real Secret Service: the gnome-keyring daemon that scripts/test-session
// starts, unlocked, on its private session bus.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "release/release_identity.hpp"
#include "core/secret/secret_slot.hpp"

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
  SecretStoreCell cell(open_secret_service_store);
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

}  // namespace
}  // namespace j4::core::secret
