#pragma once
// A fake of the AI relay service's five bridge endpoints on a loopback
// TestHttpServer: scripted replies per endpoint, a job queue served to claims
// (held like the service's long poll, and given up without a job when the
// bridge closes the claim's connection), an optional credential check, and
// every request recorded.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/json.hpp"
#include "testing/test_http_server.hpp"

namespace j4::testing {

enum class RelayEndpoint { Pair, Heartbeat, Claim, Partial, Result };

// "/public/v1/bridges/pair", ".../heartbeat", ".../jobs/claim", ".../jobs/partial",
// ".../jobs/result".
std::string_view relay_endpoint_path(RelayEndpoint endpoint);

// What the default pair and heartbeat replies say.
struct FakeBridgeSettings {
  std::optional<std::uint64_t> heartbeat_interval_ms = 30000;
  std::optional<std::string> ollama_base_url{};  // proposed to the bridge when set
  std::string bridge_id = "bridge-1";
  std::string bridge_name = "Fake bridge";
};

class RelayServiceFake {
 public:
  RelayServiceFake();
  ~RelayServiceFake();
  RelayServiceFake(const RelayServiceFake&) = delete;
  RelayServiceFake& operator=(const RelayServiceFake&) = delete;

  // "http://127.0.0.1:<port>", no trailing slash.
  std::string base_url() const;
  // The underlying server, for routes of a test's own.
  TestHttpServer& server() { return *server_; }

  // From now on, a call whose "pairingToken" differs from `token` is answered
  // 401 {"error":"unauthorized"} (before any scripted reply is used).
  void require_token(std::string token);
  void set_bridge_settings(FakeBridgeSettings settings);

  // The next reply of `endpoint` (first in, first out); when none is queued
  // the endpoint's default answers: the bridge settings for pair and
  // heartbeat, the job queue for claims, {"ok":true} for partial and result.
  void push_reply(RelayEndpoint endpoint, Reply reply);
  // Replaces the default of `endpoint` (the job queue, for claims).
  void set_default_reply(RelayEndpoint endpoint, Reply reply);

  // Hands `job` (a JSON object text) to the next claim as {"job": job}.
  void queue_job(std::string job);
  // How long a claim with no job queued waits for one before answering
  // {"job": null} (default 0: at once). A held claim whose client closes the
  // connection ends without taking a job and counts as abandoned.
  void set_claim_hold(core::Millis hold);
  // Waits until at least `count` held claims were abandoned; false on time-out.
  bool wait_for_abandoned_claims(std::size_t count, core::Millis timeout) const;

  // Job objects as the service hands them out.
  static std::string complete_job(std::string_view job_id, std::string_view model,
                                  std::string_view prompt, bool stream);
  static std::string embed_job(std::string_view job_id, std::string_view model,
                               const std::vector<std::string>& inputs);

  std::vector<RecordedRequest> requests(RelayEndpoint endpoint) const;
  // The JSON bodies received on `endpoint`, in order (null for a body that is not JSON).
  std::vector<core::json::Json> bodies(RelayEndpoint endpoint) const;
  // Waits until `endpoint` has received at least `count` requests; false on time-out.
  bool wait_for(RelayEndpoint endpoint, std::size_t count, core::Millis timeout) const;

 private:
  Reply answer(RelayEndpoint endpoint, const RecordedRequest& request);
  Reply bridge_reply(bool pairing) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::optional<std::string> required_token_;
  FakeBridgeSettings settings_;
  std::map<RelayEndpoint, std::deque<Reply>> queued_;
  std::map<RelayEndpoint, Reply> defaults_;
  std::map<RelayEndpoint, std::size_t> received_;
  std::deque<std::string> jobs_;
  core::Millis claim_hold_{0};
  std::size_t abandoned_claims_ = 0;
  bool closing_ = false;
  int port_ = 0;                            // the server's, for held claims while the server stops
  std::unique_ptr<TestHttpServer> server_;  // last: stops before the state above goes
};

}  // namespace j4::testing
