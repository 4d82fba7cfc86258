#pragma once
// One libcurl transfer at a time over an easy handle driven by its own multi
// handle, so that the client's loop can check the cancel flag, the overall
// deadline and the body time-out with millisecond precision between waits.
// The multi handle keeps the connection cache: a session reused by later calls
// reuses their connections.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/http/http_client.hpp"

namespace j4::core::http {

using SteadyTime = std::chrono::steady_clock::time_point;

// A failure of the given kind with libcurl's or the client's description.
inline HttpError make_error(ErrorKind kind, std::string detail, std::optional<long> status = {}) {
  return HttpError{kind, status, std::move(detail), {}, false};
}

// What becomes of a reply's body once its head has been read.
enum class BodyUse {
  Keep,     // collected into the outcome
  Stream,   // handed to the chunk handler
  Discard,  // counted against the cap and dropped (a redirect being followed)
};

// The caller's ruling on a reply head: what to do with the body, or a failure
// that ends the transfer at once.
struct HeadVerdict {
  BodyUse use = BodyUse::Keep;
  std::optional<HttpError> failure;
};
using HeadRuling = std::function<HeadVerdict(long status, const std::vector<Header>& headers)>;

// One request of the chain, as it goes on the wire.
struct TransferSpec {
  std::string method;
  std::string url;
  const std::optional<std::string>* body = nullptr;
  std::vector<Header> headers;  // already filtered for this request's origin
  std::string user_agent;
  bool use_env_proxy = true;
  const std::optional<std::string>* ca_file = nullptr;
  // Zero means no limit.
  std::optional<SteadyTime> deadline;
  Millis connect_timeout{0};
  Millis body_timeout{0};
  std::size_t max_body_bytes = 0;
  const core::StopSignal* cancel = nullptr;
};

struct TransferOutcome {
  long status = 0;
  std::vector<Header> headers;
  std::string body;                         // only with BodyUse::Keep
  std::optional<std::string> redirect_url;  // libcurl's absolute form of Location
};

class CurlSession {
 public:
  // Nothing when libcurl cannot create its handles.
  static std::unique_ptr<CurlSession> create();
  ~CurlSession();
  CurlSession(const CurlSession&) = delete;
  CurlSession& operator=(const CurlSession&) = delete;

  // Runs one request. `ruling` is called once the reply's final head (1xx
  // heads aside) has arrived; `on_chunk` receives the body under
  // BodyUse::Stream. Failures carry the kind and libcurl's description.
  HttpResult<TransferOutcome> run(const TransferSpec& spec, const HeadRuling& ruling,
                                  const ChunkHandler* on_chunk);

 private:
  CurlSession(void* easy, void* multi) : easy_(easy), multi_(multi) {}
  void* easy_;
  void* multi_;
};

}  // namespace j4::core::http
