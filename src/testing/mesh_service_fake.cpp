#include "testing/mesh_service_fake.hpp"

namespace j4::testing {

MeshServiceFake::MeshServiceFake()
    : default_reply_(Reply::json("{}")), server_(std::make_unique<TestHttpServer>()) {
  server_->on_prefix("POST", std::string(kMeshSyncPath),
                     [this](const RecordedRequest& request) { return answer(request); });
}

MeshServiceFake::~MeshServiceFake() { server_.reset(); }

std::string MeshServiceFake::base_url() const { return server_->base_url(); }

void MeshServiceFake::push_sync_reply(Reply reply) {
  std::lock_guard lock(mutex_);
  queued_.push_back(std::move(reply));
}

void MeshServiceFake::set_default_sync_reply(Reply reply) {
  std::lock_guard lock(mutex_);
  default_reply_ = std::move(reply);
}

void MeshServiceFake::require_token(std::string token) {
  std::lock_guard lock(mutex_);
  required_token_ = std::move(token);
}

std::vector<RecordedRequest> MeshServiceFake::sync_requests() const {
  std::vector<RecordedRequest> out;
  for (auto& request : server_->requests()) {
    if (request.path.starts_with(kMeshSyncPath)) out.push_back(std::move(request));
  }
  return out;
}

std::vector<std::string> MeshServiceFake::synced_peer_ids() const {
  std::vector<std::string> out;
  for (const auto& request : sync_requests()) {
    out.push_back(request.path.substr(kMeshSyncPath.size()));
  }
  return out;
}

std::vector<core::json::Json> MeshServiceFake::sync_bodies() const {
  std::vector<core::json::Json> out;
  for (const auto& request : sync_requests()) {
    auto parsed = core::json::parse_strict(request.body);
    out.push_back(parsed ? std::move(*parsed) : core::json::Json());
  }
  return out;
}

std::size_t MeshServiceFake::sync_count() const {
  std::lock_guard lock(mutex_);
  return received_;
}

bool MeshServiceFake::wait_for_syncs(std::size_t count, Millis timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return received_ >= count; });
}

Reply MeshServiceFake::answer(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  ++received_;
  changed_.notify_all();
  if (required_token_ && request.header("x-j4-peer-token") != required_token_) {
    return Reply::json(R"({"error":"invalid_token"})", 401);
  }
  if (!queued_.empty()) {
    Reply reply = std::move(queued_.front());
    queued_.pop_front();
    return reply;
  }
  return default_reply_;
}

}  // namespace j4::testing
