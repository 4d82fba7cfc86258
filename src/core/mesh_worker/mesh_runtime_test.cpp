/*
 * Tests the two sending paths to the mesh worker, the handle and a copied sender. It covers the
 * error line for each command sent after the worker's end is gone, the silent drop by a sender
 * that was never connected, and exactly one Shutdown when a moved handle is destroyed.
 */
#include "core/mesh_worker/mesh_runtime.hpp"

#include <gtest/gtest.h>

#include "testing/recording_logger.hpp"

namespace j4::core::mesh_worker {
namespace {

using j4::testing::RecordingLogger;

TEST(MeshRuntime, ACommandForAWorkerThatEndedIsDroppedWithAnErrorLine) {
  RecordingLogger logger;
  auto [runtime, worker] = MeshRuntime::make();
  MeshCommandSender activation = runtime.command_sender();
  EXPECT_TRUE(runtime.send(mesh_command::SyncNow{}));
  ASSERT_TRUE(worker.commands.try_recv());

  // Replacing the worker's channels destroys its command receiver, so later sends fail.
  worker = MeshWorkerChannels{};  // the worker ended
  EXPECT_FALSE(runtime.send(mesh_command::SyncNow{}));
  EXPECT_FALSE(activation.send(mesh_command::Unpair{}));
  // One error line per failed send, from the handle and from the copy alike.
  EXPECT_EQ(logger.messages(log::Level::Error, kMeshRuntimeLogTarget),
            (std::vector<std::string>{"mesh worker is gone; command dropped",
                                      "mesh worker is gone; command dropped"}));
}

TEST(MeshRuntime, ASenderOfAWorkerThatNeverStartedDropsSilently) {
  RecordingLogger logger;
  MeshCommandSender nowhere;
  EXPECT_FALSE(nowhere.send(mesh_command::SyncNow{}));
  EXPECT_TRUE(logger.records().empty());
}

TEST(MeshRuntime, DroppingTheHandleSendsShutdownOnceAndAMovedFromHandleSendsNothing) {
  auto [runtime, worker] = MeshRuntime::make();
  { MeshRuntime moved = std::move(runtime); }
  auto first = worker.commands.try_recv();
  ASSERT_TRUE(first);
  EXPECT_TRUE(std::holds_alternative<mesh_command::Shutdown>(*first));
  // The moved-from handle reaches no channel, so nothing more arrives.
  runtime.send(mesh_command::SyncNow{});
  EXPECT_FALSE(worker.commands.try_recv());
}

TEST(MeshLinkState, TextsAreFixed) {
  EXPECT_EQ(mesh_link_state_text(MeshLinkState::Foreground), "foreground");
  EXPECT_EQ(mesh_link_state_text(MeshLinkState::Linked), "linked");
  EXPECT_EQ(mesh_link_state_text(MeshLinkState::Background), "background");
}

}  // namespace
}  // namespace j4::core::mesh_worker
