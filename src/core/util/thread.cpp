#include "core/util/thread.hpp"

#include <malloc.h>
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "core/util/clock.hpp"
#include "core/util/text.hpp"

namespace j4::core {

namespace detail {

// Shared by the thread and its handle, so either may go first.
struct ThreadDone {
  std::mutex mutex;
  std::condition_variable cv;
  bool finished = false;

  void set() {
    {
      std::lock_guard lock(mutex);
      finished = true;
    }
    cv.notify_all();
  }
};

}  // namespace detail

std::string thread_name_for(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  return std::string(utf8_prefix(name, kMaxThreadNameBytes));
}

namespace {

// What the new thread runs; it owns this and deletes it.
struct ThreadStart {
  std::string name;
  std::move_only_function<void()> body;
  std::shared_ptr<detail::ThreadDone> done;
};

void* run_thread_start(void* arg) noexcept {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  // Set from inside: the thread is certain to exist, and a failure only
  // leaves the inherited name.
  if (!start->name.empty()) pthread_setname_np(pthread_self(), start->name.c_str());
  start->body();
  start->body = nullptr;  // release the captures before anyone is told it is done
  start->done->set();
  return nullptr;
}

std::unexpected<Error> spawn_failed(int error) {
  return std::unexpected(
      Error::code("thread_spawn_failed").with_context(std::system_category().message(error)));
}

}  // namespace

bool bound_malloc_arenas() { return mallopt(M_ARENA_MAX, kMaxMallocArenas) == 1; }

void return_free_memory() { malloc_trim(0); }

Result<Thread> start_thread(std::string_view name, std::move_only_function<void()> body) {
  auto done = std::make_shared<detail::ThreadDone>();
  auto start =
      std::make_unique<ThreadStart>(ThreadStart{thread_name_for(name), std::move(body), done});
  pthread_attr_t attr;
  if (int error = pthread_attr_init(&attr); error != 0) return spawn_failed(error);
  if constexpr (kThreadStackBytes != 0) pthread_attr_setstacksize(&attr, kThreadStackBytes);
  pthread_t thread{};
  const int error = pthread_create(&thread, &attr, run_thread_start, start.get());
  pthread_attr_destroy(&attr);
  if (error != 0) return spawn_failed(error);
  start.release();  // the thread owns it now
  return Thread(thread, std::move(done));
}

Thread::Thread(Thread&& other) noexcept
    : thread_(other.thread_),
      attached_(std::exchange(other.attached_, false)),
      done_(std::move(other.done_)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    detach();
    thread_ = other.thread_;
    attached_ = std::exchange(other.attached_, false);
    done_ = std::move(other.done_);
  }
  return *this;
}

bool Thread::on_own_thread() const { return done_ && pthread_equal(thread_, pthread_self()) != 0; }

Thread::~Thread() { detach(); }

bool Thread::is_finished() const {
  if (!done_) return true;
  std::lock_guard lock(done_->mutex);
  return done_->finished;
}

void Thread::join() {
  if (on_own_thread()) {
    detach();
    return;
  }
  if (done_) {
    std::unique_lock lock(done_->mutex);
    done_->cv.wait(lock, [&] { return done_->finished; });
  }
  if (attached_) {
    attached_ = false;
    // The body has returned, so only the OS can refuse here; let it go.
    if (pthread_join(thread_, nullptr) != 0) pthread_detach(thread_);
  }
}

bool Thread::join_for(std::chrono::milliseconds timeout) {
  if (on_own_thread()) {
    detach();
    return false;
  }
  bool finished = true;
  if (done_) {
    std::unique_lock lock(done_->mutex);
    finished =
        done_->cv.wait_until(lock, steady_deadline_after(timeout), [&] { return done_->finished; });
  }
  if (finished) {
    join();
  } else {
    detach();
  }
  return finished;
}

void Thread::detach() {
  if (!attached_) return;
  attached_ = false;
  pthread_detach(thread_);
}

}  // namespace j4::core
