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
inline std::vector<core::mesh_worker::MeshLinkState> link_states_sent(
    core::Receiver<core::mesh_worker::MeshCommand>& commands) {
  std::vector<core::mesh_worker::MeshLinkState> states;
  while (auto command = commands.try_recv()) {
    if (auto* set = std::get_if<core::mesh_worker::mesh_command::SetLinkState>(&*command)) {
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
    services_.mesh =
        [this](const std::filesystem::path&) -> core::Result<core::mesh_worker::MeshRuntime> {
      auto [runtime, worker] = core::mesh_worker::MeshRuntime::make();
      mesh_worker_.emplace(std::move(worker));
      return std::move(runtime);
    };
  }

  // Gives the app a fake ingest thread; the test keeps the thread's ends.
  void with_ingest_worker() {
    services_.ingest =
        [this](const std::filesystem::path&,
               const core::store::IngestConfig&) -> core::Result<capture::IngestRuntime> {
      auto [ends, worker] = capture::IngestRuntime::make_channels();
      ingest_worker_.emplace(std::move(worker));
      return capture::IngestRuntime(std::move(ends));
    };
  }

  // The app as the window host has it once the first frame is shown: built,
  // and its workers started.
  std::unique_ptr<DesktopApp> create() {
    auto app = DesktopApp::create(std::move(services_));
    if (!app) {
      ADD_FAILURE() << app.error().display();
      return nullptr;
    }
    (*app)->after_first_frame(frame_);
    return std::move(*app);
  }

  std::filesystem::path database() { return release::database_path(env_.lookup()).value(); }

  UserDirs dirs_;
  FakeEnv env_ = dirs_.env();
  DesktopServices services_;
  std::optional<core::mesh_worker::MeshWorkerChannels> mesh_worker_;
  std::optional<capture::IngestWorkerChannels> ingest_worker_;
  FakeFrame frame_;
};

}  // namespace j4::app::testing
