/*
 * Fakes the mesh service on a loopback TestHttpServer: POST to the peers path enrolls a desktop
 * peer, DELETE under it removes one, and POST under the sync path answers syncs. Handlers may run
 * while a test scripts or inspects the fake, so each takes mutex_ before touching the reply
 * queues, the issued peers or the sync counter. Scripted replies are used first in, first out, and
 * only once a request has passed the checks in front of them. The request lists come from the
 * server's own record, filtered by method and path, and the destructor destroys the server before
 * any other member.
 */
#include "testing/mesh_service_fake.hpp"

#include "core/mesh/peer_token.hpp"
#include "core/util/base64.hpp"
#include "core/util/crypto.hpp"

namespace j4::testing {
namespace {

// The peer id is whatever follows this prefix; a DELETE of kMeshPeersPath + "/peer-2" yields
// "peer-2" in deleted_peer_ids.
const std::string kPeerPrefix = std::string(kMeshPeersPath) + "/";

// The body the activation must send: exactly these four text members, in
// ascending key order, compact.
bool is_enrollment_body(const std::string& body) {
  auto parsed = core::json::parse_strict(body);
  if (!parsed || !parsed->is_object() || parsed->size() != 4) return false;
  for (const char* key : {"kind", "label", "os", "profile"}) {
    if (!core::json::get_string(*parsed, key)) return false;
  }
  // The final comparison with the compact dump rejects bodies that parse to the right members but
  // differ in key order, spacing or escaping; a space after a colon already fails.
  return (*parsed)["kind"] == "desktop" && (*parsed)["profile"] == "open" &&
         !(*parsed)["os"].get<std::string>().empty() && core::json::dump(*parsed) == body;
}

// A credential of the peer credential form, the same for the same peer id.
std::string credential_for(const std::string& peer_id) {
  // Hashing a fixed text together with the peer id makes the token depend on the id alone, so the
  // same id gets the same token in every run.
  const auto digest = core::sha256("mesh-fake-secret:" + peer_id);
  return std::string(core::mesh::peer_token_prefix()) + peer_id + "_" +
         core::encode_base64url(digest);
}

// The requests whose method is `method` (any when empty) and whose path is
// `path`, or begins with it when `prefix`.
std::vector<RecordedRequest> requests_of(const TestHttpServer& server, std::string_view method,
                                         std::string_view path, bool prefix) {
  std::vector<RecordedRequest> out;
  for (auto& request : server.requests()) {
    // With `prefix`, the bare path also fits, since every path starts with itself.
    const bool path_fits = prefix ? request.path.starts_with(path) : request.path == path;
    if (path_fits && (method.empty() || request.method == method)) {
      out.push_back(std::move(request));
    }
  }
  return out;
}

}  // namespace

MeshServiceFake::MeshServiceFake()
    : default_reply_(Reply::json("{}")), server_(std::make_unique<TestHttpServer>()) {
  // Syncs are routed by prefix so that a peer id can follow the sync path; enrollment answers only
  // the exact peers path, and deletion only paths under it.
  server_->on_prefix("POST", std::string(kMeshSyncPath),
                     [this](const RecordedRequest& request) { return answer(request); });
  server_->on("POST", std::string(kMeshPeersPath),
              [this](const RecordedRequest& request) { return enroll(request); });
  server_->on_prefix("DELETE", kPeerPrefix,
                     [this](const RecordedRequest& request) { return delete_peer(request); });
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

void MeshServiceFake::accept_space_token(std::string token) {
  std::lock_guard lock(mutex_);
  space_token_ = std::move(token);
}

void MeshServiceFake::push_enrollment_reply(Reply reply) {
  std::lock_guard lock(mutex_);
  enrollment_replies_.push_back(std::move(reply));
}

void MeshServiceFake::push_deletion_reply(Reply reply) {
  std::lock_guard lock(mutex_);
  deletion_replies_.push_back(std::move(reply));
}

std::vector<RecordedRequest> MeshServiceFake::enrollment_requests() const {
  return requests_of(*server_, "POST", kMeshPeersPath, false);
}

std::vector<RecordedRequest> MeshServiceFake::deletion_requests() const {
  return requests_of(*server_, "DELETE", kPeerPrefix, true);
}

std::vector<IssuedPeer> MeshServiceFake::issued_peers() const {
  std::lock_guard lock(mutex_);
  return issued_;
}

std::vector<std::string> MeshServiceFake::deleted_peer_ids() const {
  std::vector<std::string> out;
  for (const auto& request : deletion_requests()) {
    out.push_back(request.path.substr(kPeerPrefix.size()));
  }
  return out;
}

bool MeshServiceFake::space_token_accepted(const RecordedRequest& request) const {
  const auto authorization = request.header("authorization");
  if (!authorization || !authorization->starts_with("Bearer ")) return false;
  // 7 is the length of "Bearer ".
  const std::string token = authorization->substr(7);
  // Until accept_space_token is called, any non-empty bearer token passes; after it, only an exact
  // match does.
  return space_token_ ? token == *space_token_ : !token.empty();
}

Reply MeshServiceFake::enroll(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  // Authorization is checked first, then the body, and only then is a scripted reply consumed, so
  // a refused request leaves the queue untouched.
  if (!space_token_accepted(request)) return Reply::json(R"({"error":"unauthorized"})", 401);
  if (!is_enrollment_body(request.body)) return Reply::json(R"({"error":"invalid_body"})", 400);
  if (!enrollment_replies_.empty()) {
    Reply reply = std::move(enrollment_replies_.front());
    enrollment_replies_.pop_front();
    return reply;
  }
  // Ids follow the count of issued peers, and scripted replies issue none: a scripted reply
  // followed by two real enrollments gives peer-1 and peer-2.
  const std::string peer_id = "peer-" + std::to_string(issued_.size() + 1);
  issued_.push_back({peer_id, credential_for(peer_id)});
  // is_enrollment_body has already parsed this body successfully, so the result cannot be empty
  // here.
  const auto body = core::json::parse_strict(request.body);
  const core::json::Json reply{
      {"peer", {{"peerId", peer_id}, {"label", (*body)["label"]}}},
      {"token", issued_.back().token},
  };
  return Reply::json(core::json::dump(reply), 201);
}

Reply MeshServiceFake::delete_peer(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  if (!space_token_accepted(request)) return Reply::json(R"({"error":"unauthorized"})", 401);
  if (!deletion_replies_.empty()) {
    Reply reply = std::move(deletion_replies_.front());
    deletion_replies_.pop_front();
    return reply;
  }
  // Without a scripted reply, deletion answers 204 whether or not the peer id was ever issued.
  return Reply::empty(204);
}

std::vector<RecordedRequest> MeshServiceFake::sync_requests() const {
  return requests_of(*server_, "", kMeshSyncPath, true);
}

std::vector<std::string> MeshServiceFake::synced_peer_ids() const {
  std::vector<std::string> out;
  for (const auto& request : sync_requests()) {
    // The id is the rest of the path after kMeshSyncPath, with no separator removed, unlike
    // deleted_peer_ids, whose prefix includes the slash.
    out.push_back(request.path.substr(kMeshSyncPath.size()));
  }
  return out;
}

std::vector<core::json::Json> MeshServiceFake::sync_bodies() const {
  std::vector<core::json::Json> out;
  for (const auto& request : sync_requests()) {
    auto parsed = core::json::parse_strict(request.body);
    // A body that fails to parse becomes a default Json, so index i still matches the i-th entry
    // of sync_requests.
    out.push_back(parsed ? std::move(*parsed) : core::json::Json());
  }
  return out;
}

std::size_t MeshServiceFake::sync_count() const {
  std::lock_guard lock(mutex_);
  return received_;
}

bool MeshServiceFake::wait_for_syncs(std::size_t count, core::Millis timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate is rechecked on each notification from answer; false means `count` syncs did not
  // arrive within the time-out.
  return changed_.wait_for(lock, timeout, [&] { return received_ >= count; });
}

Reply MeshServiceFake::answer(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  // Counting and notifying before the token check means wait_for_syncs also wakes for syncs
  // refused with 401.
  ++received_;
  changed_.notify_all();
  // The optional header is compared with the optional token, so a request without the header fails
  // once a token is required.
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
