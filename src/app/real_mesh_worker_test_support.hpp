#pragma once
// The desktop window drawn headless over the real mesh worker ("j4-mesh" with
// an in-memory credential store and a fake clipboard), for flows that run
// against the mesh service fake. The fake outlives the worker.

#include <gtest/gtest.h>

#include <memory>

#include "app/mesh_screen_test_support.hpp"
#include "peer/mesh_worker.hpp"
#include "testing/clipboard_fake.hpp"
#include "testing/mesh_service_fake.hpp"
#include "testing/secret_store_fake.hpp"

namespace j4::app::testing {

class RealMeshWorkerFixture : public MeshScreenFixture {
 protected:
  RealMeshWorkerFixture() {
    services_.mesh =
        [this](
            const std::filesystem::path& database) -> core::Result<core::mesh_worker::MeshRuntime> {
      peer::MeshWorkerSetup setup;
      setup.secrets = secrets_.cell;
      setup.clock = std::shared_ptr<const core::Clock>(&core::SystemClock::instance(),
                                                       [](const core::Clock*) {});
      setup.clipboard = [] {
        return j4::testing::FakeClipboard::backend(std::make_shared<j4::testing::FakeClipboard>());
      };
      setup.timer = std::make_shared<peer::RealMeshTimer>();
      auto started = peer::start_mesh_worker_thread(database, std::move(setup));
      if (!started) return std::unexpected(started.error());
      worker_thread_ = std::move(started->thread);
      return std::move(started->runtime);
    };
  }

  ~RealMeshWorkerFixture() override { stop_app_and_worker(); }

  // Drops the window and the app and waits for the worker to end; a fixture
  // whose own members the worker uses (a logger) calls it in its destructor.
  void stop_app_and_worker() {
    ui_.reset();
    app_.reset();  // sends the worker Shutdown
    EXPECT_TRUE(worker_thread_.join_for(kWait));
  }

  j4::testing::MeshServiceFake mesh_;
  j4::testing::FakeSecretCell secrets_;
  core::Thread worker_thread_;
};

}  // namespace j4::app::testing
