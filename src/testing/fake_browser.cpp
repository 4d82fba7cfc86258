/*
 * Builds FakeBrowser around one shared State. The opener lambda holds its own shared_ptr to that
 * State, records each URL, and starts a thread that sends a GET, then counts a visit and wakes
 * wait_for_visits. Every access to State happens under its mutex. The destructor marks State
 * closed so that later opener calls fail, then joins the threads started so far.
 */
#include "testing/fake_browser.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/http/http_client.hpp"

namespace j4::testing {

struct FakeBrowser::State {
  std::optional<std::string> ca_file;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool refuse = false;
  bool closed = false;
  std::vector<std::string> opened;
  // Counts finished fetches whatever their outcome, since the result of send is discarded.
  std::size_t visits = 0;
  std::vector<std::thread> fetches;
};

namespace {

void fetch(const std::optional<std::string>& ca_file, const std::string& url) {
  core::http::ClientOptions options;
  // The 60 s timeout also bounds how long the destructor's join can wait on one fetch.
  options.timeout = std::chrono::milliseconds(60'000);
  options.use_env_proxy = false;
  options.ca_file = ca_file;
  core::http::Request request;
  request.url = url;
  (void)core::http::Client(std::move(options)).send(request);
}

}  // namespace

FakeBrowser::FakeBrowser(std::optional<std::string> ca_file) : state_(std::make_shared<State>()) {
  state_->ca_file = std::move(ca_file);
}

FakeBrowser::~FakeBrowser() {
  std::vector<std::thread> fetches;
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    // Threads are swapped out under the lock and joined outside it, because each thread takes the
    // mutex to count its visit; joining while holding the lock would deadlock.
    fetches.swap(state_->fetches);
  }
  for (auto& thread : fetches) thread.join();
}

core::ExternalOpener FakeBrowser::opener() {
  return [state = state_](std::string_view url) -> core::Status {
    std::lock_guard lock(state->mutex);
    if (state->refuse || state->closed) return core::fail_code("external_open_failed");
    state->opened.emplace_back(url);
    // The thread takes its own copy of the URL, because the string_view need not outlive this
    // call.
    state->fetches.emplace_back([state, url = std::string(url)] {
      fetch(state->ca_file, url);
      {
        std::lock_guard done(state->mutex);
        ++state->visits;
      }
      state->changed.notify_all();
    });
    return {};
  };
}

void FakeBrowser::refuse_to_open(bool refuse) {
  std::lock_guard lock(state_->mutex);
  state_->refuse = refuse;
}

std::vector<std::string> FakeBrowser::opened() const {
  std::lock_guard lock(state_->mutex);
  return state_->opened;
}

bool FakeBrowser::wait_for_visits(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  // The predicate covers spurious wakeups and returns true at once when enough visits have already
  // finished.
  return state_->changed.wait_for(lock, timeout, [&] { return state_->visits >= count; });
}

}  // namespace j4::testing
