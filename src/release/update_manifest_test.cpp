#include "release/update_manifest.hpp"

#include <gtest/gtest.h>

namespace j4::release {
namespace {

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
  for (const auto& c : cases) EXPECT_EQ(parse_update_manifest(c.body), c.version) << c.body;
}

}  // namespace
}  // namespace j4::release
