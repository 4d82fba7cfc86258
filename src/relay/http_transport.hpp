#pragma once
// The HTTP transport that the relay client and the Ollama client share, and
// the classification of its failures.
//
// Two agents carry the calls: the relay agent (the environment's proxy, if
// any) and the Ollama agent (never a proxy). Neither follows redirects: a 3xx
// is returned like any other reply; what a status means is the caller's call.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/http/http_client.hpp"
#include "core/util/clock.hpp"
#include "core/util/stop_signal.hpp"

namespace j4::relay {

// Largest reply body that `send` accepts: 10 MiB.
inline constexpr std::size_t kMaxResponseBytes = 10'485'760;
inline constexpr std::string_view kRelayUserAgent = "j4-workspace-relay/0.1.0";

enum class Agent { Relay = 0, Ollama = 1 };
enum class Method { Get, Post };

// Absent values set no limit of that kind.
struct RequestTimeouts {
  std::optional<core::Millis> global;   // the whole exchange, the body included
  std::optional<core::Millis> body;     // longest silence while the body arrives
  std::optional<core::Millis> connect;  // until the connection stands
  friend bool operator==(const RequestTimeouts&, const RequestTimeouts&) = default;
};

struct HttpRequest {
  std::string body;  // the JSON body; empty for GET
  std::string url;
  RequestTimeouts timeouts;
  Agent agent = Agent::Relay;
  Method method = Method::Get;  // POST carries "content-type: application/json"
  // When given and it is set, the call ends promptly with a failure.
  const core::StopSignal* cancel = nullptr;
};

struct HttpResponse {
  std::uint16_t status = 0;
  std::string body;  // at most kMaxResponseBytes
};

// The head of a streamed reply; its body went to the StreamReader.
struct StreamResponse {
  std::uint16_t status = 0;
};

// Receives a streamed reply. `on_status` is called once, before any chunk;
// returning false leaves the body unread. `on_chunk` gets each piece as it
// arrives; returning false stops the reading. Stopping either way is not a
// failure: `stream` then returns the status.
struct StreamReader {
  std::function<bool(std::uint16_t status)> on_status;
  std::function<bool(std::string_view chunk)> on_chunk;
};

enum class TransportClass { Unreachable, Timeout, Protocol };

// "Unreachable", "Timeout", "Protocol".
std::string_view transport_class_name(TransportClass kind);

struct ClassifiedError {
  std::string message;  // the HTTP client's own description
  TransportClass kind = TransportClass::Unreachable;
  // Class name, ": " and the message.
  std::string display() const;
  friend bool operator==(const ClassifiedError&, const ClassifiedError&) = default;
};

// Sorts a failure of the HTTP client into Unreachable (no connection, or
// none in time; a bad address), Timeout (the exchange ran out of time once
// connected) or Protocol (a malformed reply, a body over its cap).
ClassifiedError classify_transport_error(const core::http::HttpError& error);

// A replaceable transport; one instance is shared by every client.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Runs the call and reads the whole body (at most kMaxResponseBytes; a
  // larger body is a Protocol failure).
  virtual std::expected<HttpResponse, ClassifiedError> send(const HttpRequest& request) const = 0;
  // Runs the call and hands the body to `reader` as it arrives, without a
  // size limit.
  virtual std::expected<StreamResponse, ClassifiedError> stream(
      const HttpRequest& request, const StreamReader& reader) const = 0;
};

// Options of one agent: the relay user agent, no redirects followed, every
// status returned as a reply, the body capped at kMaxResponseBytes, and the
// environment's proxy used or ignored.
core::http::ClientOptions http_agent_options(bool use_env_proxy);
core::http::Client build_http_agent(bool use_env_proxy);

// The desktop's transport over the project's HTTP client: the relay agent
// with the environment's proxy and the Ollama agent without.
std::shared_ptr<HttpTransport> make_http_transport();

}  // namespace j4::relay
