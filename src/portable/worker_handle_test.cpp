#include "portable/worker_handle.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>

namespace j4::portable {
namespace {

using namespace std::chrono_literals;

TEST(WorkerHandle, OnlyStopSetModeAndShutdownAdvanceTheGeneration) {
  struct Case {
    WorkerCommand command;
    bool advances;
  };
  const Case cases[] = {
      {command::CreateConsole{}, false},
      {command::Approve{"r", true, false}, false},
      {command::Stop{}, true},
      {command::RequestAccess{}, false},
      {command::Redeem{"r", "1"}, false},
      {command::SetMode{"r", "off"}, true},
      {command::Shutdown{}, true},
  };
  for (const Case& c : cases) {
    auto [handle, ends] = make_worker_channels();
    handle.send(c.command);
    EXPECT_EQ(handle.generation->load(), c.advances ? 1u : 0u) << c.command.index();
    const auto received = ends.commands.try_recv();
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->index(), c.command.index());
  }
}

TEST(WorkerHandle, TheGenerationMovesBeforeTheCommandArrives) {
  auto [handle, ends] = make_worker_channels();
  std::atomic<std::uint64_t> seen{99};
  auto thread = core::start_thread(
      "", [&, commands = std::move(ends.commands), generation = ends.generation]() mutable {
        if (commands.recv_for(30s)) seen = generation->load();
      });
  ASSERT_TRUE(thread.has_value());
  handle.send(command::Stop{});
  thread->join();
  EXPECT_EQ(seen.load(), 1u);
}

TEST(WorkerHandle, ACommandForAWorkerThatHasGoneIsDropped) {
  auto [handle, ends] = make_worker_channels();
  { auto gone = std::move(ends); }
  handle.send(command::Approve{"r-1", true, true});
  EXPECT_EQ(handle.generation->load(), 0u);
  // Shutdown still advances the generation.
  handle.send(command::Shutdown{});
  EXPECT_EQ(handle.generation->load(), 1u);
}

TEST(PortableWorker, ShutdownStopsAndJoinsAWorkerThatEndsOnIt) {
  auto handle = start_portable_worker([](WorkerEnds ends) {
    while (auto command = ends.commands.recv()) {
      if (std::holds_alternative<command::Shutdown>(*command)) break;
    }
    ends.events.send(event::Ended{});
  });
  ASSERT_TRUE(handle.has_value());
  const StopFlag stop = handle->stop;
  const SharedGeneration generation = handle->generation;
  std::optional<WorkerHandle> held = std::move(*handle);
  stop_portable_worker(held);
  EXPECT_FALSE(held.has_value());
  EXPECT_TRUE(stop->is_set());
  EXPECT_EQ(generation->load(), 1u);
  stop_portable_worker(held);  // absent: nothing to do
}

TEST(PortableWorker, AWorkerBlockedPastTheLimitIsLeftRunning) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto handle = start_portable_worker([release, finished](WorkerEnds) {
    while (!release->load()) std::this_thread::sleep_for(5ms);
    finished->store(true);
  });
  ASSERT_TRUE(handle.has_value());
  shutdown_portable_worker(*handle, 100ms);
  EXPECT_FALSE(handle->thread.has_value());
  EXPECT_FALSE(finished->load());
  release->store(true);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!finished->load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(finished->load());
}

TEST(PortableWorker, AWorkerThatThrowsEndsWithEnded) {
  auto handle = start_portable_worker([](WorkerEnds) { throw std::runtime_error("boom"); });
  ASSERT_TRUE(handle.has_value());
  const auto event = handle->events.recv_for(30s);
  ASSERT_TRUE(event.has_value());
  EXPECT_TRUE(std::holds_alternative<event::Ended>(*event));
  shutdown_portable_worker(*handle);
}

}  // namespace
}  // namespace j4::portable
