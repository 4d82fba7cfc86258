/*
 * Implements both forms of ConsoleApp. Two factories build the error form or the running form
 * through the private constructor. Each frame's logic folds the worker's queued events into the
 * view, and console_layout then draws it. Commands reach the worker only in the running form, and
 * the destructor stops the worker and then waits for the session threads.
 */
#include "console/console_app.hpp"

#include <type_traits>
#include <variant>

#include "console/console_screen.hpp"
#include "core/util/always_false.hpp"
#include "portable/media_session.hpp"
#include "portable/portable_text.hpp"

namespace j4::console {

std::unique_ptr<ConsoleApp> ConsoleApp::start_error(std::string message) {
  // The constructor is private, so the factories build with new and not make_unique.
  std::unique_ptr<ConsoleApp> app(new ConsoleApp());
  app->error_ = std::move(message);
  return app;
}

std::unique_ptr<ConsoleApp> ConsoleApp::running(portable::WorkerHandle worker,
                                                std::string console_name) {
  std::unique_ptr<ConsoleApp> app(new ConsoleApp());
  app->worker_.emplace(std::move(worker));
  app->view_.console_name = std::move(console_name);
  return app;
}

ConsoleApp::~ConsoleApp() {
  portable::stop_portable_worker(worker_);
  portable::wait_for_session_threads();
}

void ConsoleApp::logic(ui::FrameContext& frame) {
  drain_worker_events();
  frame.request_repaint_after(kConsoleRepaintDelay);
}

void ConsoleApp::draw(ui::FrameContext&) { console_layout(*this); }

void ConsoleApp::drain_worker_events() {
  if (!worker_) return;
  namespace event = portable::event;
  // try_recv returns nothing once the queue is empty, so this loop takes every event waiting since
  // the last frame, in order, without blocking the frame.
  while (auto next = worker_->events.try_recv()) {
    std::visit(
        [&](auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, event::State>) {
            // Only an active session has a link line; the next one starts
            // without the last one's text.
            if (portable::state_name(e.state) != "active") {
              // The link status is reset before the state is moved, because e.state is unusable
              // after the move.
              view_.link_status =
                  std::string(portable::portable_text(portable::PortableText::AudioOff));
            }
            view_.state = std::move(e.state);
          } else if constexpr (std::is_same_v<E, event::Message>) {
            view_.message = std::move(e.text);
          } else if constexpr (std::is_same_v<E, event::LinkStatus>) {
            view_.link_status = std::move(e.text);
          } else if constexpr (std::is_same_v<E, event::Ended>) {
            view_.ended = true;
          } else if constexpr (std::is_same_v<E, event::Code>) {
            // Access codes are shown on the desktop only.
          } else {
            // This branch is only instantiated for an unhandled type, so a new event type without
            // a branch is a compile error.
            static_assert(core::kAlwaysFalse<E>, "unhandled alternative");
          }
        },
        *next);
  }
}

void ConsoleApp::send(portable::WorkerCommand command) {
  // With no worker, in the start-error form, the command is dropped.
  if (worker_) worker_->send(std::move(command));
}

}  // namespace j4::console
