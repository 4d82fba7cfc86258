/*
 * Tests the display-name rule, the derived service addresses and the exact layout of the identity
 * JSON. Addresses are checked against whatever service domain the build supplied.
 */
#include "release/release_identity.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace j4::release {
namespace {

TEST(ProductDisplayName, MatchesOnlyTheProductNameAndChannelNames) {
  EXPECT_TRUE(is_product_display_name("V4 Eroviruza Zerod"));
  EXPECT_TRUE(is_product_display_name("V4 Eroviruza Zerod (Preview)"));
  EXPECT_TRUE(is_product_display_name(release_identity().desktop.product_name));
  // A trailing space, a glued suffix, a different letter case and a missing space before "(" each
  // fail.
  EXPECT_FALSE(is_product_display_name("V4 Eroviruza Zerod "));
  EXPECT_FALSE(is_product_display_name("V4 Eroviruza ZerodX"));
  EXPECT_FALSE(is_product_display_name("v4 eroviruza zerod"));
  EXPECT_FALSE(is_product_display_name("V4 Eroviruza Zerod(Preview)"));
  // Exactly 20 bytes: "V4 Eroviruza Zerod (" with nothing after it.
  EXPECT_TRUE(is_product_display_name("V4 Eroviruza Zerod ("));
  // The empty text matches neither the exact name nor the prefix.
  EXPECT_FALSE(is_product_display_name(""));
}

TEST(ServiceAddresses, DeriveFromTheServiceDomain) {
  const std::string domain(release_identity().service_domain);
  EXPECT_EQ(service_api_base(Service::Orvo), "https://orvo-api." + domain);
  EXPECT_EQ(service_api_base(Service::AiRelay), "https://ai-relay-api." + domain);
  EXPECT_EQ(service_api_base(Service::Mesh), "https://mesh-api." + domain);
  EXPECT_EQ(identity_provider_base(), "https://id." + domain);
  EXPECT_EQ(account_api_base(), "https://account-api." + domain);
  EXPECT_EQ(update_manifest_url(),
            "https://" + domain + "/downloads/workspace-suite-windows/latest.json");
  EXPECT_EQ(sign_in_client_id(), "j4-desktop-preview");
  // Both fields come from the same build setting.
  EXPECT_EQ(release_identity().desktop.keyring_service, release_identity().desktop.identifier);
}

TEST(IdentityJson, IsSortedPrettyPrintedAndComplete) {
  const std::string text = identity_json();
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  // The two-space indent and "agent" leading with "bin" show both the pretty-printing and the
  // sorted order.
  EXPECT_TRUE(
      text.starts_with("{\n  \"agent\": {\n    \"bin\": \"j4-workspace-agent-preview\",\n"));
  EXPECT_TRUE(text.ends_with(",\n  \"version\": \"0.1.0\"\n}"));

  // ordered_json keeps the parsed order, so the key lists below show the order in the text rather
  // than a fresh sort.
  auto doc = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (auto& [key, value] : doc.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"agent", "apiBaseUrls", "channel", "desktop", "node",
                                            "rootDomain", "version"}));
  std::vector<std::string> desktop_keys;
  for (auto& [key, value] : doc["desktop"].items()) desktop_keys.push_back(key);
  EXPECT_EQ(desktop_keys,
            (std::vector<std::string>{"appId", "bin", "debAlias", "identifier", "keyringService",
                                      "package", "productName", "projectDirs"}));
  EXPECT_EQ(doc["desktop"]["projectDirs"]["organization"], "Brisalta");
  EXPECT_EQ(doc["apiBaseUrls"]["orvo"], service_api_base(Service::Orvo));
  EXPECT_EQ(doc["agent"]["credentialFile"],
            "/etc/credstore.encrypted/j4-workspace-agent-preview.relay-token");
  EXPECT_EQ(doc["rootDomain"], std::string(release_identity().service_domain));
  EXPECT_EQ(doc["node"]["tgzAlias"], "j4-relay-bridge-preview.tgz");
  // Re-serialising the parsed document gives the same bytes.
  EXPECT_EQ(doc.dump(2), text);
}

}  // namespace
}  // namespace j4::release
