#pragma once
// Threads with a Linux name, a done flag and a join that can give up.
//
// The body owns whatever it captures: a thread that may outlive its owner
// (after join_for gives up, or when the handle is dropped) must capture its
// data by value or shared_ptr, never by reference to the owner.
// An exception escaping the body ends the process through std::terminate.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "core/util/error.hpp"

namespace j4::core {

// Longest thread name Linux keeps, in bytes (the kernel adds a NUL).
inline constexpr std::size_t kMaxThreadNameBytes = 15;

// `name` cut to at most kMaxThreadNameBytes bytes, never inside a UTF-8
// sequence, and at its first NUL byte.
std::string thread_name_for(std::string_view name);

namespace detail {
struct ThreadDone;
}

// A handle on a started thread. Move-only; dropping or move-assigning over a
// handle whose thread is still attached detaches it.
class Thread {
 public:
  // A handle with no thread: finished, and joins at once.
  Thread() = default;
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  ~Thread();

  // True once the body has returned and released what it captured.
  bool is_finished() const;

  // Waits until the body has returned; joins the thread when still attached.
  // Called from the thread's own body, it only detaches.
  void join();

  // Waits at most `timeout` for the body to return. Returns true and joins
  // the thread (when still attached) if it did; otherwise detaches it and
  // returns false. The handle still tells is_finished() after that. Called
  // from the thread's own body, it detaches and returns false at once.
  bool join_for(std::chrono::milliseconds timeout);

  // True while the OS thread is attached to this handle.
  bool joinable() const { return thread_.joinable(); }

 private:
  friend Result<Thread> start_thread(std::string_view name, std::move_only_function<void()> body);

  Thread(std::thread thread, std::shared_ptr<detail::ThreadDone> done)
      : id_(thread.get_id()), thread_(std::move(thread)), done_(std::move(done)) {}

  // True when called from this handle's own thread, which can never see its
  // body return; kept after a detach, when std::thread forgets the id.
  bool on_own_thread() const { return done_ && id_ == std::this_thread::get_id(); }
  void detach();

  std::thread::id id_;
  std::thread thread_;
  std::shared_ptr<detail::ThreadDone> done_;
};

// Starts `body` on a new thread named thread_name_for(name); an empty name
// leaves the name Linux gives it (the starting thread's).
// Error "thread_spawn_failed" when the system refuses a new thread.
Result<Thread> start_thread(std::string_view name, std::move_only_function<void()> body);

}  // namespace j4::core
