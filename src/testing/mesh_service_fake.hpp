#pragma once
// A fake of the mesh service's sync endpoint, POST "/public/v1/mesh/sync/" +
// peer id, on a loopback TestHttpServer: scripted replies (any status, body,
// delay or redirect), an optional credential check, and every request
// recorded with its headers and body.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/json.hpp"
#include "testing/test_http_server.hpp"

namespace j4::testing {

inline constexpr std::string_view kMeshSyncPath = "/public/v1/mesh/sync/";

class MeshServiceFake {
 public:
  MeshServiceFake();
  ~MeshServiceFake();
  MeshServiceFake(const MeshServiceFake&) = delete;
  MeshServiceFake& operator=(const MeshServiceFake&) = delete;

  // "http://127.0.0.1:<port>", no trailing slash.
  std::string base_url() const;
  // The underlying server, for routes of a test's own.
  TestHttpServer& server() { return *server_; }

  // The next reply of the sync endpoint (first in, first out); when none is
  // queued the default answers: 200 with "{}" until set_default_sync_reply.
  void push_sync_reply(Reply reply);
  void set_default_sync_reply(Reply reply);
  // From now on, a sync whose "x-j4-peer-token" differs from `token` is
  // answered 401 {"error":"invalid_token"} (before any scripted reply is used).
  void require_token(std::string token);

  // Every sync request, in arrival order.
  std::vector<RecordedRequest> sync_requests() const;
  // The peer id of each sync request (the path after kMeshSyncPath).
  std::vector<std::string> synced_peer_ids() const;
  // The JSON bodies of the sync requests (null for a body that is not JSON).
  std::vector<core::json::Json> sync_bodies() const;
  std::size_t sync_count() const;
  // Waits until at least `count` syncs have arrived; false on time-out.
  bool wait_for_syncs(std::size_t count, Millis timeout) const;

 private:
  Reply answer(const RecordedRequest& request);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::optional<std::string> required_token_;
  std::deque<Reply> queued_;
  Reply default_reply_;
  std::size_t received_ = 0;
  std::unique_ptr<TestHttpServer> server_;  // last: stops before the state above goes
};

}  // namespace j4::testing
