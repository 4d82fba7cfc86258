#pragma once
// ConsoleApp: the console window's one application object. It has two forms:
// the start error (the translated message of the failed start-up check; no
// worker runs) and the running form, which holds the worker's handle and
// what its events last said. Each frame it drains the worker's events and
// asks for the next frame 200 ms ahead; dropping it shuts the worker down
// (at most 6 s).

#include <chrono>
#include <optional>
#include <string>

#include "portable/portable_state.hpp"
#include "portable/worker_handle.hpp"
#include "ui/window_host.hpp"

namespace j4::console {

// How far ahead every frame asks for the next one, so that the worker's
// results show without user input.
inline constexpr std::chrono::milliseconds kConsoleRepaintDelay{200};

// What the running form shows and edits.
struct ConsoleView {
  std::string code;          // bound to the code field
  std::string message;       // the last Message, or "Requesting access..."
  std::string link_status;   // the last LinkStatus
  std::string console_name;  // the configuration's "label"
  portable::PortableState state = portable::idle_portable_state();
  bool ended = false;  // the worker reported Ended: no new request
};

class ConsoleApp final : public ui::Application {
 public:
  // The start-error form showing `message`.
  static std::unique_ptr<ConsoleApp> start_error(std::string message);
  // The running form over `worker`, named `console_name`.
  static std::unique_ptr<ConsoleApp> running(portable::WorkerHandle worker,
                                             std::string console_name);

  // In the running form: shuts the worker down, waiting at most 6 s.
  ~ConsoleApp() override;
  ConsoleApp(const ConsoleApp&) = delete;
  ConsoleApp& operator=(const ConsoleApp&) = delete;

  // drain_worker_events, then a frame kConsoleRepaintDelay ahead.
  void logic(ui::FrameContext& frame) override;
  // console_layout.
  void draw(ui::FrameContext& frame) override;

  // Takes every waiting event, in order: State replaces the state (one
  // other than "active" also sets the link status to "Audio off"), Message
  // the message, LinkStatus the link status; Ended marks the run ended; Code
  // changes nothing.
  void drain_worker_events();

  // Queues `command` for the worker; dropped without a word once it ended.
  void send(portable::WorkerCommand command);

  // Nothing in the running form.
  const std::optional<std::string>& start_error_message() const { return error_; }
  // Meaningful in the running form.
  ConsoleView& view() { return view_; }
  const ConsoleView& view() const { return view_; }

 private:
  ConsoleApp() = default;

  std::optional<std::string> error_;
  std::optional<portable::WorkerHandle> worker_;
  ConsoleView view_;
};

}  // namespace j4::console
