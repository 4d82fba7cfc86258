/*
 * Tests the manifest parser against well-formed, malformed and misshapen bodies, and checks the
 * version size bound on both sides of its edge.
 */
#include "release/update_manifest.hpp"

#include <gtest/gtest.h>

#include <string>

namespace j4::release {
namespace {

// Only the first artifact counts: a later artifact never stands in for a first one that lacks a
// version. The artifacts field must be a top-level array of objects.
TEST(UpdateManifest, OnlyTheFirstArtifactsVersionTextCounts) {
  const struct {
    const char* body;
    std::optional<std::string> version;
  } cases[] = {
      {R"({"artifacts":[{"version":"0.2.0","url":"x"}],"other":1})", "0.2.0"},
      {R"({"artifacts":[{"version":"0.2.0"},{"version":"9.0.0"}]})", "0.2.0"},
      {R"({"artifacts":[{"url":"x"},{"version":"9.0.0"}]})", std::nullopt},
      {R"({"artifacts":[]})", std::nullopt},
      {R"({"artifacts":[{"version":2}]})", std::nullopt},
      {R"({"artifacts":["0.2.0"]})", std::nullopt},
      {R"({"artifacts":{"version":"0.2.0"}})", std::nullopt},
      {R"({"version":"0.2.0"})", std::nullopt},
      {R"([{"version":"0.2.0"}])", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  // Streaming the body into the assertion names the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(parse_update_manifest(c.body), c.version) << c.body;
}

TEST(UpdateManifest, AnOverLongVersionMakesTheManifestInvalid) {
  const auto manifest = [](const std::string& version) {
    return R"({"artifacts":[{"version":")" + version + R"("}]})";
  };
  // Newer by its numbers, but 60 KB of build metadata: none of it is taken.
  EXPECT_EQ(parse_update_manifest(manifest("1.0.0+" + std::string(60'000, 'x'))), std::nullopt);
  // "1.0.0+preview" is 13 bytes, so 64 - 13 = 51 nines make the string exactly 64 bytes long. The
  // two checks after it then sit on either side of the limit.
  const std::string at_bound = "1.0.0+preview" + std::string(kMaxPublishedVersionBytes - 13, '9');
  ASSERT_EQ(at_bound.size(), kMaxPublishedVersionBytes);
  EXPECT_EQ(parse_update_manifest(manifest(at_bound)), at_bound);
  EXPECT_EQ(parse_update_manifest(manifest(at_bound + "9")), std::nullopt);
}

}  // namespace
}  // namespace j4::release
