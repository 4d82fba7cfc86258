/*
 * Fakes an ingest endpoint. Each POST under the prefix is answered from a queue of scripted
 * replies or with 202. When holding is on, a request waits first, until release, the hold limit or
 * destruction. A mutex and condition variable share the hold state between handler threads and the
 * test thread, and the server records the requests.
 */
#include "testing/orvo_fake.hpp"

namespace j4::testing {

OrvoFake::OrvoFake() : server_(std::make_unique<TestHttpServer>()) {
  server_->on_prefix("POST", std::string(kIngestPrefix),
                     [this](const RecordedRequest& request) { return answer(request); });
}

// Setting closing_ before the server stops wakes every held handler at once, so shutdown does not
// wait out the hold limit.
OrvoFake::~OrvoFake() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  released_.notify_all();
  server_.reset();
}

std::string OrvoFake::base_url() const { return server_->base_url(); }

void OrvoFake::push_reply(Reply reply) {
  std::lock_guard lock(mutex_);
  queued_.push_back(std::move(reply));
}

void OrvoFake::hold_requests(core::Millis limit) {
  std::lock_guard lock(mutex_);
  holding_ = true;
  hold_limit_ = limit;
}

void OrvoFake::release() {
  {
    std::lock_guard lock(mutex_);
    holding_ = false;
  }
  released_.notify_all();
}

Reply OrvoFake::answer(const RecordedRequest&) {
  std::unique_lock lock(mutex_);
  if (holding_) {
    // Once the limit has passed, the request goes on even if holding is still set.
    released_.wait_for(lock, hold_limit_, [&] { return !holding_ || closing_; });
  }
  Reply reply = Reply::json(R"({"accepted":1})", 202);
  if (!queued_.empty()) {
    reply = std::move(queued_.front());
    queued_.pop_front();
  }
  // The count rises only once the reply is chosen, so a request that is still held is not counted
  // as answered.
  ++answered_;
  return reply;
}

std::vector<RecordedRequest> OrvoFake::requests() const {
  std::vector<RecordedRequest> ingest;
  // The server may also carry routes a test added, so only ingest paths are kept.
  for (auto& request : server_->requests()) {
    if (request.path.starts_with(kIngestPrefix)) ingest.push_back(std::move(request));
  }
  return ingest;
}

std::vector<core::json::Json> OrvoFake::bodies() const {
  std::vector<core::json::Json> out;
  for (const auto& request : requests()) {
    auto parsed = core::json::parse_strict(request.body);
    out.push_back(parsed ? std::move(*parsed) : core::json::Json());
  }
  return out;
}

std::size_t OrvoFake::answered() const {
  std::lock_guard lock(mutex_);
  return answered_;
}

bool OrvoFake::wait_for_requests(std::size_t count, core::Millis timeout) const {
  return server_->wait_for_requests(count, timeout);
}

}  // namespace j4::testing
