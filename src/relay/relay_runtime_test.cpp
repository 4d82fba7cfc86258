#include "relay/relay_runtime.hpp"

#include <gtest/gtest.h>

#include <future>

#include "testing/hang_bound.hpp"
#include "testing/recording_logger.hpp"

namespace j4::relay {
namespace {

using namespace std::chrono_literals;
constexpr const char* kTarget = "j4_workspace_suite::relay_runtime";

bool is_shutdown(const RelayWorkerMessage& message) {
  const auto* command = std::get_if<RelayCommand>(&message);
  return command && std::holds_alternative<relay_command::Shutdown>(*command);
}

TEST(RelayRuntimeTest, DroppingItSendsShutdownAndJoinsAWorkerThatEnds) {
  testing::RecordingLogger logger;
  auto [ui, worker] = RelayRuntime::make_channels();
  std::promise<bool> saw_shutdown;
  auto thread = core::start_thread(
      "j4-relay-ui", [commands = std::move(worker.commands), &saw_shutdown]() mutable {
        while (auto message = commands.recv()) {
          if (is_shutdown(*message)) break;
        }
        saw_shutdown.set_value(true);
      });
  ASSERT_TRUE(thread);
  {
    // The drop waits for the thread to take its Shutdown, however long that takes.
    RelayRuntime runtime(std::move(ui.commands), std::move(ui.messages), std::move(*thread),
                         j4::testing::kHangBound);
  }
  auto seen = saw_shutdown.get_future();
  ASSERT_EQ(seen.wait_for(0s), std::future_status::ready);  // joined before the drop returned
  EXPECT_TRUE(seen.get());
  EXPECT_TRUE(logger.records().empty());
}

TEST(RelayRuntimeTest, AWorkerStillBusyAtCloseIsLeftToTheExit) {
  testing::RecordingLogger logger;
  auto [ui, worker] = RelayRuntime::make_channels();
  std::promise<void> release;
  std::promise<void> ended;
  auto thread = core::start_thread("j4-relay-ui", [commands = std::move(worker.commands),
                                                   go = release.get_future(), &ended]() mutable {
    go.wait();  // as inside a pairing call
    while (auto message = commands.recv()) {
      if (is_shutdown(*message)) break;
    }
    ended.set_value();
  });
  ASSERT_TRUE(thread);
  {
    RelayRuntime runtime(std::move(ui.commands), std::move(ui.messages), std::move(*thread), 50ms);
  }
  EXPECT_EQ(logger.messages(log::Level::Warn, kTarget),
            std::vector<std::string>{"relay worker still busy at close; leaving it to the exit"});
  release.set_value();
  EXPECT_EQ(ended.get_future().wait_for(30s), std::future_status::ready);
}

TEST(RelayRuntimeTest, ACommandToAWorkerThatEndedIsDroppedWithAnError) {
  testing::RecordingLogger logger;
  auto [ui, worker] = RelayRuntime::make_channels();
  auto thread = core::start_thread("j4-relay-ui", [] {});
  ASSERT_TRUE(thread);
  RelayRuntime runtime(std::move(ui.commands), std::move(ui.messages), std::move(*thread));
  worker = RelayWorkerChannels{};  // the worker's ends are gone
  EXPECT_FALSE(runtime.send(relay_command::Retry{}));
  EXPECT_EQ(logger.messages(log::Level::Error, kTarget),
            std::vector<std::string>{"relay worker is gone; command dropped"});
}

}  // namespace
}  // namespace j4::relay
