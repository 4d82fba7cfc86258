#pragma once
// Threads with a Linux name, a done flag and a join that can give up.
//
// The body owns whatever it captures: a thread that may outlive its owner
// (after join_for gives up, or when the handle is dropped) must capture its
// data by value or shared_ptr, never by reference to the owner.
// An exception escaping the body ends the process through std::terminate.

#include <pthread.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "core/util/error.hpp"

namespace j4::core {

// Longest thread name Linux keeps, in bytes (the kernel adds a NUL).
inline constexpr std::size_t kMaxThreadNameBytes = 15;

// The stack of every thread start_thread starts. The workers' deepest paths
// (TLS handshakes, SQLite, the system resolver, JSON) use a few hundred KiB
// at most; 1 MiB is also the stack the original platform gives a thread. The
// sanitizers' builds keep the system's default: their instrumented frames
// are several times larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::size_t kThreadStackBytes = 0;  // the system's default
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr std::size_t kThreadStackBytes = 0;
#else
inline constexpr std::size_t kThreadStackBytes = std::size_t{1} << 20;
#endif
#else
inline constexpr std::size_t kThreadStackBytes = std::size_t{1} << 20;
#endif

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
  bool joinable() const { return attached_; }

 private:
  friend Result<Thread> start_thread(std::string_view name, std::move_only_function<void()> body);

  Thread(pthread_t thread, std::shared_ptr<detail::ThreadDone> done)
      : thread_(thread), attached_(true), done_(std::move(done)) {}

  // True when called from this handle's own thread, which can never see its
  // body return; kept after a detach.
  bool on_own_thread() const;
  void detach();

  pthread_t thread_{};
  bool attached_ = false;
  std::shared_ptr<detail::ThreadDone> done_;
};

// How many malloc arenas the process may have. The UI thread allocates in
// the main arena; the workers spend their time waiting on channels, timers
// and the network and seldom allocate at the same moment, so they share one
// more. Each further arena keeps its own free memory and top pad, and glibc
// would give each of the program's dozen threads one (up to 8 a core).
inline constexpr int kMaxMallocArenas = 2;

// Bounds the process's malloc arenas to kMaxMallocArenas. Call first in
// main, before any thread exists; false when the allocator refused (a
// sanitizer's allocator has no arenas).
bool bound_malloc_arenas();

// Hands back to the system the memory that malloc's arenas hold free, also
// in the middle of a heap: after a burst of large texts has been freed, a
// long-lived program keeps that memory resident otherwise.
void return_free_memory();

// Starts `body` on a new thread named thread_name_for(name), with a stack of
// kThreadStackBytes; an empty name leaves the name Linux gives it (the
// starting thread's).
// Error "thread_spawn_failed" when the system refuses a new thread.
Result<Thread> start_thread(std::string_view name, std::move_only_function<void()> body);

}  // namespace j4::core
