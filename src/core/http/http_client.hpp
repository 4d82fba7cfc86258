#pragma once
// The one HTTP client of the project, over libcurl. Each owner builds its own
// Client with the options it needs; a Client is safe to use from several threads
// (every call runs its own transfer). Redirects are followed by the client
// itself, hop by hop, so that the caller's headers reach only the first origin
// (scheme, host and port) and only http and https are ever followed. A client
// keeps a few idle transfers with their connections open for the next calls.
//
// A request is sent again only when its method is idempotent (GET, HEAD,
// OPTIONS, TRACE, PUT, DELETE) and a reused connection closed before any byte
// of the reply. A POST, a PATCH or any other method is sent at most once: it
// reuses a kept connection only when that connection was busy under two
// seconds ago, and when the connection dies before any reply it fails with
// Unreachable ("Empty reply from server", or libcurl's receive or send
// failure), never sent again: the server may have acted on it.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/clock.hpp"
#include "core/util/stop_signal.hpp"

namespace j4::core::http {

struct Header {
  std::string name{};
  std::string value{};
  friend bool operator==(const Header&, const Header&) = default;
};

enum class RedirectPolicy {
  Follow,  // follow up to max_redirects, then fail with Protocol
  Fail,    // a 3xx reply is a Protocol failure
  Return,  // a 3xx reply is handed back as the reply (even when non_2xx_is_error is set)
};

struct ClientOptions {
  // Zero means no limit for each of the three time-outs (for the connection,
  // libcurl's own 300 s ceiling still applies). Every redirect hop shares them.
  Millis timeout{0};          // whole call: connect, send, reply and body
  Millis connect_timeout{0};  // until the TCP (and TLS) connection stands
  // Longest silence while the reply body is being received: counted from the
  // end of the reply's head and again from every piece of body that arrives.
  Millis body_timeout{0};
  // Largest reply body accepted; larger ones fail with TooLarge (0: no cap).
  std::size_t max_body_bytes = 0;
  RedirectPolicy redirects = RedirectPolicy::Follow;
  int max_redirects = 10;
  // When true, a final status outside 200..299 is a Status failure; otherwise
  // it is handed back as a reply.
  bool non_2xx_is_error = false;
  // Use http_proxy / https_proxy / all_proxy / no_proxy from the environment
  // (libcurl's rules), except for a loopback destination (is_loopback_host),
  // which is always reached directly. Off: no proxy at all, whatever the
  // environment says.
  bool use_env_proxy = true;
  // Extra CA bundle trusted besides the system's (tests use it for HTTPS fakes).
  // The system's CA directory stays trusted; on a libcurl built with only a
  // bundle file and no CA directory, the extra file replaces the system bundle.
  std::optional<std::string> ca_file{};
  // Sent with every request (a request header of the same name replaces one);
  // never sent to another origin after a redirect, nor to a proxy.
  std::vector<Header> default_headers{};
  std::string user_agent{};
};

struct Request {
  std::string method = "GET";
  std::string url{};
  // Sent with this request only; never sent to another origin after a redirect.
  std::vector<Header> headers{};
  // Sent as is; set Content-Type in headers (none is added). 303, and 301/302
  // after a POST, turn the next hop into a GET without the body.
  std::optional<std::string> body{};
  // Per-call overrides of the client's time-outs.
  std::optional<Millis> timeout{};
  std::optional<Millis> connect_timeout{};
  std::optional<Millis> body_timeout{};
  // Per-call override of the client's max_body_bytes (0: no cap).
  std::optional<std::size_t> max_body_bytes{};
  // When given and it is set, the call ends with Cancelled promptly (checked
  // at least every 100 ms while the transfer waits).
  const core::StopSignal* cancel = nullptr;
};

struct Response {
  long status = 0;
  std::vector<Header> headers{};  // of the final reply, names as received
  std::string body{};
  // Case-insensitive lookup of the first header with that name.
  std::optional<std::string_view> header(std::string_view name) const;
};

enum class ErrorKind {
  InvalidUrl,   // the URL does not parse, or names a scheme other than http/https;
                // also a method or header that cannot be sent (nothing is sent)
  Unreachable,  // name resolution, refused or reset connection, TLS failure
  Timeout,      // any of the three time-outs
  TooLarge,     // the body passed max_body_bytes
  Protocol,     // malformed or oversized reply, too many redirects, or a refused redirect
  Status,       // a non-2xx status when non_2xx_is_error is set
  Cancelled,    // the request's cancel flag, or the stream callback said stop
};

struct HttpError {
  ErrorKind kind{};
  std::optional<long> status{};  // the reply's status when one was received
  std::string detail{};          // libcurl's description; never holds header values
  std::string body{};            // the reply body of a Status failure
  // True when the call failed before the connection stood (name resolution,
  // TCP or proxy connection, TLS handshake), e.g. a connect time-out.
  bool while_connecting = false;
};

// Snake-case name of the kind: "invalid_url", "unreachable", "timeout", ...
std::string_view error_kind_name(ErrorKind kind);

// The failure in one line for a log or a stored detail: the kind's name, then
// ": " and the detail when there is one that says more than the name
// ("timeout: the call took longer than its time-out", "cancelled").
std::string describe_error(const HttpError& error);

template <typename T>
using HttpResult = std::expected<T, HttpError>;

// Both handlers run on the calling thread, inside stream().
// Called with the status and headers once the final reply's head has arrived.
using HeadHandler = std::function<void(long status, const std::vector<Header>& headers)>;
// Called with each piece of the body as it arrives; return false to stop
// (the call then ends with Cancelled).
using ChunkHandler = std::function<bool(std::string_view chunk)>;

class Client {
 public:
  explicit Client(ClientOptions options = {});
  ~Client();
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Not to be called on a moved-from client.
  const ClientOptions& options() const;

  // Runs the request and collects the whole reply.
  HttpResult<Response> send(const Request& request) const;

  // Runs the request and hands the body over piece by piece. The returned
  // Response has the status and headers and an empty body. The handlers see
  // only the final reply: redirect hops that are followed, and a reply that
  // ends in a Status failure (its body is in the error), never reach them.
  HttpResult<Response> stream(const Request& request, const ChunkHandler& on_chunk,
                              const HeadHandler& on_head = {}) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_{};
};

}  // namespace j4::core::http
