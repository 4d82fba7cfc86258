#pragma once
// A fake of the mesh service on a loopback TestHttpServer: the sync endpoint,
// POST "/public/v1/mesh/sync/" + peer id, and the peers endpoint of the mesh
// API, written from what the Space activation expects of it:
//
//   POST   /user/v1/peers        {"kind":"desktop","label":"<name>","os":"<os>","profile":"open"}
//     201  {"peer":{"peerId":"peer-<n>","label":"<name>"},"token":"<prefix>peer-<n>_<secret>"}
//   DELETE /user/v1/peers/<id>   204
//
// Both peers calls need "authorization: Bearer <the Space token>" (any one
// until accept_space_token names it), else 401; an enrollment body that is
// not exactly that compact object, members in ascending key order, gets 400.
// Scripted replies (any status, body, delay or redirect), an optional
// credential check on the sync, and every request recorded with its headers,
// body and raw target.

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
inline constexpr std::string_view kMeshPeersPath = "/user/v1/peers";

// A peer the fake enrolled, with the credential it issued.
struct IssuedPeer {
  std::string peer_id;
  std::string token;
  friend bool operator==(const IssuedPeer&, const IssuedPeer&) = default;
};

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

  // From now on the peers calls need "authorization: Bearer <token>".
  void accept_space_token(std::string token);
  // The next reply of the enrollment or the deletion (first in, first out),
  // used in place of the fake's own answer once the call passed its checks.
  void push_enrollment_reply(Reply reply);
  void push_deletion_reply(Reply reply);

  std::vector<RecordedRequest> enrollment_requests() const;
  std::vector<RecordedRequest> deletion_requests() const;
  // The peers the fake's own answers enrolled, in order.
  std::vector<IssuedPeer> issued_peers() const;
  // The peer id of each deletion (the decoded path segment after the peers path).
  std::vector<std::string> deleted_peer_ids() const;

  // Every sync request, in arrival order.
  std::vector<RecordedRequest> sync_requests() const;
  // The peer id of each sync request (the path after kMeshSyncPath).
  std::vector<std::string> synced_peer_ids() const;
  // The JSON bodies of the sync requests (null for a body that is not JSON).
  std::vector<core::json::Json> sync_bodies() const;
  std::size_t sync_count() const;
  // Waits until at least `count` syncs have arrived; false on time-out.
  bool wait_for_syncs(std::size_t count, core::Millis timeout) const;

 private:
  Reply answer(const RecordedRequest& request);
  Reply enroll(const RecordedRequest& request);
  Reply delete_peer(const RecordedRequest& request);
  bool space_token_accepted(const RecordedRequest& request) const;  // under the lock

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::optional<std::string> required_token_;
  std::deque<Reply> queued_;
  Reply default_reply_;
  std::size_t received_ = 0;
  std::optional<std::string> space_token_;
  std::deque<Reply> enrollment_replies_;
  std::deque<Reply> deletion_replies_;
  std::vector<IssuedPeer> issued_;
  std::unique_ptr<TestHttpServer> server_;  // last: stops before the state above goes
};

}  // namespace j4::testing
