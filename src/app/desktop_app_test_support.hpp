#pragma once
// A DesktopApp over a private data directory, with fake workers the test
// drives through the same channels the real ones use.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_test_support.hpp"
#include "app/desktop_app.hpp"
#include "release/app_dirs.hpp"
#include "testing/fake_frame.hpp"

namespace j4::app::testing {

using j4::testing::FakeFrame;

// The commands a fake mesh worker was sent, in order.
inline std::vector<peer::MeshLinkState> link_states_sent(
    core::Receiver<peer::MeshCommand>& commands) {
  std::vector<peer::MeshLinkState> states;
  while (auto command = commands.try_recv()) {
    if (auto* set = std::get_if<peer::mesh_command::SetLinkState>(&*command)) {
      states.push_back(set->state);
    } else {
      ADD_FAILURE() << "unexpected mesh command " << command->index();
    }
  }
  return states;
}

class DesktopAppFixture : public ::testing::Test {
 protected:
  DesktopAppFixture() {
    services_.env = env_.lookup();
    services_.lan_address = [] { return std::string("192.168.1.20"); };
  }

  // Gives the app a fake mesh worker; the test keeps the worker's ends.
  void with_mesh_worker() {
    services_.mesh = [this](const std::filesystem::path&) -> core::Result<peer::MeshRuntime> {
      auto [runtime, worker] = peer::MeshRuntime::make();
      mesh_worker_.emplace(std::move(worker));
      return std::move(runtime);
    };
  }

  std::unique_ptr<DesktopApp> create() {
    auto app = DesktopApp::create(std::move(services_));
    if (!app) {
      ADD_FAILURE() << app.error().display();
      return nullptr;
    }
    return std::move(*app);
  }

  std::filesystem::path database() { return release::database_path(env_.lookup()).value(); }

  UserDirs dirs_;
  FakeEnv env_ = dirs_.env();
  DesktopServices services_;
  std::optional<peer::MeshWorkerChannels> mesh_worker_;
  FakeFrame frame_;
};

}  // namespace j4::app::testing
