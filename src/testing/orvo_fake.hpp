#pragma once
// A fake of ORVO's ingest endpoint ("/public/v1/notifications/ingest/" + a
// device id) on a loopback TestHttpServer: scripted replies, an optional hold
// on every request, and every request recorded.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/util/json.hpp"
#include "testing/test_http_server.hpp"

namespace j4::testing {

class OrvoFake {
 public:
  static constexpr std::string_view kIngestPrefix = "/public/v1/notifications/ingest/";

  OrvoFake();
  ~OrvoFake();
  OrvoFake(const OrvoFake&) = delete;
  OrvoFake& operator=(const OrvoFake&) = delete;

  std::string base_url() const;
  TestHttpServer& server() { return *server_; }

  // The next reply (first in, first out); when none is queued, 202 with
  // {"accepted":1}.
  void push_reply(Reply reply);

  // From now on every request is held (before its reply is chosen) until
  // release() or until `limit` has passed.
  void hold_requests(core::Millis limit);
  // Lets held and later requests through.
  void release();

  // Requests to the ingest endpoint, in arrival order.
  std::vector<RecordedRequest> requests() const;
  // Their JSON bodies (null for a body that is not JSON).
  std::vector<core::json::Json> bodies() const;
  // How many replies went out.
  std::size_t answered() const;
  // Waits until at least `count` requests have arrived; false on time-out.
  bool wait_for_requests(std::size_t count, core::Millis timeout) const;

 private:
  Reply answer(const RecordedRequest& request);

  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool holding_ = false;
  core::Millis hold_limit_{0};
  std::deque<Reply> queued_;
  std::size_t answered_ = 0;
  bool closing_ = false;
  std::unique_ptr<TestHttpServer> server_;  // last: stops before the state above goes
};

}  // namespace j4::testing
