/*
 * Tests the path derivation against a fake environment. XDG values win, relative values fall back
 * to HOME, and an unresolved folder fails every function with the same error text.
 */
#include "release/app_dirs.hpp"

#include <gtest/gtest.h>

#include <map>

namespace j4::release {
namespace {

// The map is captured by value, so the returned lookup outlives the argument; a name absent from
// the map yields no value.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(AppDirs, UseXdgDataHomeWhenSet) {
  auto env = env_of({{"XDG_DATA_HOME", "/x/data"}, {"XDG_CACHE_HOME", "/x/cache"}});
  const std::filesystem::path data = "/x/data/Brisalta/V4 Eroviruza Zerod Preview/data";
  EXPECT_EQ(app_data_dir(env).value(), data);
  EXPECT_EQ(logs_dir(env).value(), data / "logs");
  EXPECT_EQ(database_path(env).value(), data / "notifications.sqlite3");
  EXPECT_EQ(app_data_folders(env).value(),
            (std::vector<std::filesystem::path>{
                "/x/data/Brisalta", "/x/data/Brisalta/V4 Eroviruza Zerod Preview", data}));
}

TEST(AppDirs, FallBackToHomeAndIgnoreRelativeXdgValues) {
  // XDG_CACHE_HOME is unset and XDG_DATA_HOME is relative, so both folders come from HOME here.
  auto env = env_of({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "relative/dir"}});
  EXPECT_EQ(app_data_dir(env).value(),
            std::filesystem::path("/home/u/.local/share/Brisalta/V4 Eroviruza Zerod Preview/data"));
}

TEST(AppDirs, FailWhenAKnownFolderCannotBeResolved) {
  // The roaming folder alone is not enough: the local folder must resolve too.
  for (auto env : {env_of({}), env_of({{"XDG_DATA_HOME", "/d"}}), env_of({{"HOME", "rel"}})}) {
    for (auto result : {app_data_dir(env), logs_dir(env), database_path(env)}) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().display(), "application data directory unavailable");
    }
    auto folders = app_data_folders(env);
    ASSERT_FALSE(folders);
    EXPECT_EQ(folders.error().display(), "application data directory unavailable");
  }
}

}  // namespace
}  // namespace j4::release
