#pragma once
// What the console's tests share: a prepared drive on a fixture tree, with a
// configuration file the test can change. Included by tests only.

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/mesh/mesh_key_pair.hpp"
#include "core/mesh/peer_key.hpp"
#include "core/util/base64.hpp"
#include "portable/console_config.hpp"
#include "portable/removable_drive_sysfs.hpp"
#include "testing/drive_fixture.hpp"

namespace j4::console::testing {

// The desktop that the tests' consoles belong to.
inline constexpr const char* kHostId = "desk-1";

// A configuration with fresh keys for the console and a desktop.
inline portable::ConsoleConfig sample_config(std::string base_url = "https://mesh-api.example") {
  auto console_key = core::mesh::generate_mesh_key_pair();
  auto host_key = core::mesh::generate_mesh_key_pair();
  portable::ConsoleConfig config;
  config.base_url = std::move(base_url);
  config.peer_id = "console-1";
  config.token = "j4p_console-1_" + std::string(43, 'c');
  config.private_key = core::encode_base64(console_key.value().document());
  config.host_id = "desk-1";
  config.host_key = core::mesh::encode_public_key(host_key.value().public_key());
  config.address = "127.0.0.1";
  config.port = 47877;
  config.label = "Travel console";
  return config;
}

// A removable stick in a fixture tree holding the console's folder.
struct PreparedDrive {
  j4::testing::DriveFixture fixture;
  j4::testing::FixtureStick stick = fixture.add_stick("STICK", "4A3B-9C01");
  std::shared_ptr<const portable::DriveSource> drives =
      std::make_shared<portable::SysfsDriveSource>(fixture.root());

  std::filesystem::path folder() const {
    return stick.mount_point / std::string(portable::kConsoleFolderName);
  }
  std::filesystem::path config_path() const {
    return folder() / std::string(portable::kConsoleConfigFileName);
  }
  portable::RemovableDrive drive() const {
    return {stick.mount_point.string(), std::string("4A3B-9C01")};
  }
  // Writes the configuration file's bytes, creating the folder.
  void write(std::string_view bytes) const {
    std::filesystem::create_directories(folder());
    std::ofstream out(config_path(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
};

}  // namespace j4::console::testing
