/*
 * Serves the five bridge endpoints on a TestHttpServer, each routed to answer. answer counts the
 * call, checks the token, and then uses a queued reply, a set default or a built-in one. All fake
 * state lives under mutex_, and changed_ wakes both the test's wait calls and claims held in
 * answer while they wait for queue_job. A held claim polls the kernel's TCP table through
 * claim_client_connected to notice a client that left. The destructor sets closing_ before
 * stopping the server so that held claims return.
 */
#include "testing/relay_service_fake.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace j4::testing {
namespace {

using core::json::Json;

// Every endpoint the constructor registers a POST route for.
constexpr RelayEndpoint kEndpoints[] = {RelayEndpoint::Pair, RelayEndpoint::Heartbeat,
                                        RelayEndpoint::Claim, RelayEndpoint::Partial,
                                        RelayEndpoint::Result};

// How often a held claim looks whether its client is still there.
constexpr core::Millis kClaimClientCheck{20};

// Whether the client of a held claim, on `client_port`, may still be there.
// The handler never sees the socket, so this reads the kernel's table: a
// client that closes its end moves the server's end to CLOSE_WAIT. Only a
// server end listed in another state and never as established counts as
// gone; an unreadable table, or one read while it changed and missing the
// line, does not.
bool claim_client_connected(int server_port, int client_port) {
  std::ifstream table("/proc/net/tcp");
  // An unreadable table or an unknown client port counts as still connected, so a claim is never
  // abandoned for lack of information.
  if (!table || client_port <= 0) return true;
  const auto address = [](int port) {
    return fmt::format("{:08X}:{:04X}", htonl(INADDR_LOOPBACK), port);
  };
  const std::string own = address(server_port);
  const std::string peer = address(client_port);
  bool left = false;
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    // The fields are slot, local address, remote address and state; lines that fail to parse are
    // skipped.
    if (!(fields >> slot >> local >> remote >> state)) continue;
    if (local != own || remote != peer) continue;
    // One established entry for the pair is enough; otherwise any matching entry in another state,
    // such as CLOSE_WAIT, marks the client as gone.
    if (state == "01") return true;  // TCP_ESTABLISHED
    left = true;
  }
  return !left;
}

}  // namespace

std::string_view relay_endpoint_path(RelayEndpoint endpoint) {
  switch (endpoint) {
    case RelayEndpoint::Pair:
      return "/public/v1/bridges/pair";
    case RelayEndpoint::Heartbeat:
      return "/public/v1/bridges/heartbeat";
    case RelayEndpoint::Claim:
      return "/public/v1/bridges/jobs/claim";
    case RelayEndpoint::Partial:
      return "/public/v1/bridges/jobs/partial";
    case RelayEndpoint::Result:
      return "/public/v1/bridges/jobs/result";
  }
  // Reached only for a value outside the enumerators.
  return "/";
}

// port_ is copied once so that a held claim can read it without touching server_, which may be in
// the middle of its reset during destruction.
RelayServiceFake::RelayServiceFake() : server_(std::make_unique<TestHttpServer>()) {
  {
    std::lock_guard lock(mutex_);
    port_ = server_->port();
  }
  // Each route captures this and its endpoint, so answer knows which counters and queues to use.
  for (const auto endpoint : kEndpoints) {
    server_->on(
        "POST", std::string(relay_endpoint_path(endpoint)),
        [this, endpoint](const RecordedRequest& request) { return answer(endpoint, request); });
  }
}

RelayServiceFake::~RelayServiceFake() {
  {
    std::lock_guard lock(mutex_);
    // closing_ is set under the lock so that a held claim's loop sees it on its next wake.
    closing_ = true;
  }
  changed_.notify_all();  // releases held claims so that the server can stop
  server_.reset();
}

std::string RelayServiceFake::base_url() const { return server_->base_url(); }

void RelayServiceFake::require_token(std::string token) {
  std::lock_guard lock(mutex_);
  required_token_ = std::move(token);
}

void RelayServiceFake::set_bridge_settings(FakeBridgeSettings settings) {
  std::lock_guard lock(mutex_);
  settings_ = std::move(settings);
}

void RelayServiceFake::push_reply(RelayEndpoint endpoint, Reply reply) {
  std::lock_guard lock(mutex_);
  // Queued replies are used up one per request, ahead of any default.
  queued_[endpoint].push_back(std::move(reply));
}

void RelayServiceFake::set_default_reply(RelayEndpoint endpoint, Reply reply) {
  std::lock_guard lock(mutex_);
  defaults_[endpoint] = std::move(reply);
}

void RelayServiceFake::queue_job(std::string job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  // Notifying after the lock is released wakes a held claim so it can take the job at once.
  changed_.notify_all();
}

void RelayServiceFake::set_claim_hold(core::Millis hold) {
  std::lock_guard lock(mutex_);
  claim_hold_ = hold;
}

std::string RelayServiceFake::complete_job(std::string_view job_id, std::string_view model,
                                           std::string_view prompt, bool stream) {
  core::json::OrderedJson job = {
      {"jobId", job_id},
      {"kind", "complete"},
      {"request", {{"modelId", model}, {"prompt", prompt}, {"stream", stream}}}};
  return core::json::dump(job);
}

std::string RelayServiceFake::embed_job(std::string_view job_id, std::string_view model,
                                        const std::vector<std::string>& inputs) {
  core::json::OrderedJson job = {
      {"jobId", job_id}, {"kind", "embed"}, {"request", {{"modelId", model}, {"input", inputs}}}};
  return core::json::dump(job);
}

bool RelayServiceFake::wait_for_abandoned_claims(std::size_t count, core::Millis timeout) const {
  std::unique_lock lock(mutex_);
  // abandoned_claims_ only grows, and the predicate is rechecked on each notify from answer.
  return changed_.wait_for(lock, timeout, [&] { return abandoned_claims_ >= count; });
}

std::vector<RecordedRequest> RelayServiceFake::requests(RelayEndpoint endpoint) const {
  // Reads the server's own record, which is kept apart from the received_ counts that wait_for
  // uses.
  return server_->requests_to(relay_endpoint_path(endpoint));
}

std::vector<Json> RelayServiceFake::bodies(RelayEndpoint endpoint) const {
  std::vector<Json> out;
  for (const auto& request : requests(endpoint)) out.push_back(request.json_body());
  return out;
}

bool RelayServiceFake::wait_for(RelayEndpoint endpoint, std::size_t count,
                                core::Millis timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    const auto it = received_.find(endpoint);
    return it != received_.end() && it->second >= count;
  });
}

// Counting and notifying come first, so wait_for sees a claim as soon as it arrives, even one that
// is then held. The token check comes before the reply queue, so a 401 leaves queued replies in
// place. A body with no matching string token, including one that is not JSON, is refused.
Reply RelayServiceFake::answer(RelayEndpoint endpoint, const RecordedRequest& request) {
  std::unique_lock lock(mutex_);
  ++received_[endpoint];
  changed_.notify_all();
  if (required_token_) {
    const auto token = core::json::get_string(request.json_body(), "pairingToken");
    if (token != required_token_) return Reply::json(R"({"error":"unauthorized"})", 401);
  }
  if (auto& queue = queued_[endpoint]; !queue.empty()) {
    Reply reply = std::move(queue.front());
    queue.pop_front();
    return reply;
  }
  // A default replaces the built-in answer for its endpoint, including the job queue for claims.
  if (const auto it = defaults_.find(endpoint); it != defaults_.end()) return it->second;
  switch (endpoint) {
    case RelayEndpoint::Pair:
      return bridge_reply(true);
    case RelayEndpoint::Heartbeat:
      return bridge_reply(false);
    case RelayEndpoint::Claim:
      break;
    case RelayEndpoint::Partial:
    case RelayEndpoint::Result:
      return Reply::json(R"({"ok":true})");
  }
  // A claim: wait (as the service's long poll does) for a job, and give up,
  // as the service does, on a client that went away before one came.
  const auto deadline = std::chrono::steady_clock::now() + claim_hold_;
  const int port = port_;
  // On each pass the client check runs before the job check, so with a hold set even a claim whose
  // job is already queued reads the table once. The table is read with the lock released, and each
  // wait lasts at most 20 ms so that a departed client is noticed promptly. Example: with a 60 s
  // hold and a job queued after 1 s, the claim wakes on queue_job's notify about 1 s in.
  while (claim_hold_.count() > 0 && !closing_) {
    lock.unlock();
    const bool connected = claim_client_connected(port, request.remote_port);
    lock.lock();
    if (!connected) {
      ++abandoned_claims_;
      changed_.notify_all();
      return Reply::json(R"({"job":null})");
    }
    const auto now = std::chrono::steady_clock::now();
    if (!jobs_.empty() || now >= deadline) break;
    changed_.wait_for(
        lock, std::min<std::chrono::steady_clock::duration>(deadline - now, kClaimClientCheck));
  }
  // With a zero hold or closing_ set, the loop is skipped or left, and a queued job is still
  // handed out; only an empty queue gives a null job.
  if (jobs_.empty()) return Reply::json(R"({"job":null})");
  std::string job = std::move(jobs_.front());
  jobs_.pop_front();
  // The job text is spliced in as it is, so it must already be a JSON object for the reply to
  // parse.
  return Reply::json(R"({"job":)" + job + "}");
}

// Keys go in insertion order: heartbeat interval, base URL, then bridge. Each optional field is
// left out when unset, and only pairing adds the bridge.
Reply RelayServiceFake::bridge_reply(bool pairing) const {
  core::json::OrderedJson body = core::json::OrderedJson::object();
  if (settings_.heartbeat_interval_ms)
    body["heartbeatIntervalMs"] = *settings_.heartbeat_interval_ms;
  if (settings_.ollama_base_url) body["ollamaBaseUrl"] = *settings_.ollama_base_url;
  if (pairing)
    body["bridge"] = {{"bridgeId", settings_.bridge_id}, {"name", settings_.bridge_name}};
  return Reply::json(core::json::dump(body));
}

}  // namespace j4::testing
