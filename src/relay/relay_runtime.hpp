#pragma once
// The UI's handle on the relay worker: the sending end of its inbox, the
// receiving end of its messages and its thread. The application object holds
// one only while the worker thread runs; dropping it shuts the worker down,
// waiting at most 2 s.

#include <chrono>
#include <filesystem>
#include <utility>

#include "core/util/channel.hpp"
#include "core/util/error.hpp"
#include "core/util/thread.hpp"
#include "relay/relay_messages.hpp"
#include "relay/relay_worker.hpp"

namespace j4::relay {

inline constexpr const char* kRelayRuntimeLogTarget = "j4_workspace_suite::relay_runtime";
inline constexpr std::chrono::milliseconds kRelayShutdownWait{2000};
inline constexpr std::string_view kRelayWorkerThreadName = "j4-relay-ui";

class RelayRuntime {
 public:
  RelayRuntime(core::Sender<RelayWorkerMessage> commands, core::Receiver<RelayUiMessage> messages,
               core::Thread worker, std::chrono::milliseconds shutdown_wait = kRelayShutdownWait)
      : commands_(std::move(commands)),
        messages_(std::move(messages)),
        worker_(std::move(worker)),
        shutdown_wait_(shutdown_wait),
        attached_(true) {}
  RelayRuntime(RelayRuntime&& other) noexcept;
  RelayRuntime& operator=(RelayRuntime&& other) = delete;
  RelayRuntime(const RelayRuntime&) = delete;
  RelayRuntime& operator=(const RelayRuntime&) = delete;
  // Sends Shutdown, then waits at most the shutdown wait (kRelayShutdownWait)
  // for the worker thread and joins it; a worker still busy then is left
  // running with the warning "relay worker still busy at close; leaving it to
  // the exit".
  ~RelayRuntime();

  // Hands `command` to the worker; false when it went nowhere (the worker is
  // gone: logged as "relay worker is gone; command dropped").
  bool send(RelayCommand command);

  // The worker's messages; drained by the frame loop without waiting.
  core::Receiver<RelayUiMessage>& messages() { return messages_; }

  // A new set of channels: the UI's ends and the worker's ends. The runtime
  // is built from the UI's ends once the worker thread has started.
  struct Ends {
    core::Sender<RelayWorkerMessage> commands;
    core::Receiver<RelayUiMessage> messages;
  };
  static std::pair<Ends, RelayWorkerChannels> make_channels();

 private:
  core::Sender<RelayWorkerMessage> commands_;
  core::Receiver<RelayUiMessage> messages_;
  core::Thread worker_;
  std::chrono::milliseconds shutdown_wait_;
  bool attached_ = false;
};

// Starts "j4-relay-ui" running relay_worker_main with `database` and `deps`.
// Error "thread_spawn_failed" when the thread cannot be created.
core::Result<RelayRuntime> start_relay_runtime(
    const std::filesystem::path& database, RelayWorkerDeps deps,
    std::chrono::milliseconds shutdown_wait = kRelayShutdownWait);

}  // namespace j4::relay
