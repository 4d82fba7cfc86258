#include "core/util/thread.hpp"

#include <pthread.h>

#include <condition_variable>
#include <exception>
#include <mutex>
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

Result<Thread> start_thread(std::string_view name, std::move_only_function<void()> body) {
  auto done = std::make_shared<detail::ThreadDone>();
  try {
    std::thread thread([done, body = std::move(body), name = thread_name_for(name)]() mutable {
      // Set from inside: the thread is certain to exist, and a failure only
      // leaves the inherited name.
      if (!name.empty()) pthread_setname_np(pthread_self(), name.c_str());
      body();
      body = nullptr;  // release the captures before anyone is told it is done
      done->set();
    });
    return Thread(std::move(thread), std::move(done));
  } catch (const std::exception& ex) {
    return std::unexpected(Error::code("thread_spawn_failed").with_context(ex.what()));
  }
}

Thread::Thread(Thread&& other) noexcept
    : id_(std::exchange(other.id_, {})),
      thread_(std::move(other.thread_)),
      done_(std::move(other.done_)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    detach();
    id_ = std::exchange(other.id_, {});
    thread_ = std::move(other.thread_);
    done_ = std::move(other.done_);
  }
  return *this;
}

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
  if (thread_.joinable()) {
    try {
      thread_.join();
    } catch (const std::system_error&) {
      // The body has returned, so only the OS can refuse here; let it go.
      thread_.detach();
    }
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
  if (thread_.joinable()) thread_.detach();
}

}  // namespace j4::core
