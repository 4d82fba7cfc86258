/*
 * Carries out each call: it checks the URL, method and headers, borrows an idle CurlSession or
 * creates one, runs the redirect chain on it hop by hop, and then puts the session back in a small
 * shared pool. run_chain builds a TransferSpec for each hop and passes a HeadRuling lambda that
 * looks at the reply head and picks follow, fail, keep, stream or discard. It sets flags that are
 * read once session.run returns. A mutex guards the pool, and each call holds its own session.
 */
#include "core/http/http_client.hpp"

#include <mutex>

#include "core/http/curl_session.hpp"
#include "core/http/http_url.hpp"
#include "core/http/loopback_host.hpp"
#include "core/http/redirect_rules.hpp"
#include "core/http/request_headers.hpp"
#include "core/util/text.hpp"

namespace j4::core::http {
namespace {

using Clock = std::chrono::steady_clock;

// Idle sessions kept for reuse (each keeps its connections alive).
constexpr std::size_t kIdleSessions = 4;

// Only 200..299 count as success, so any 3xx that reaches this test counts as a failure.
bool is_success(long status) { return status >= 200 && status <= 299; }

}  // namespace

std::string_view error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::InvalidUrl:
      return "invalid_url";
    case ErrorKind::Unreachable:
      return "unreachable";
    case ErrorKind::Timeout:
      return "timeout";
    case ErrorKind::TooLarge:
      return "too_large";
    case ErrorKind::Protocol:
      return "protocol";
    case ErrorKind::Status:
      return "status";
    case ErrorKind::Cancelled:
      return "cancelled";
  }
  // Reached only when kind holds a value outside the enumerators, for example one made by a cast.
  return "unknown";
}

std::string describe_error(const HttpError& error) {
  std::string text(error_kind_name(error.kind));
  // An empty detail, or one equal to the name, gives just the name, as in "cancelled" rather than
  // "cancelled: cancelled".
  if (!error.detail.empty() && error.detail != text) text += ": " + error.detail;
  return text;
}

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const Header& h : headers) {
    // Returns the first match only. The view points into this Response's headers, so it is valid
    // only while they stay unchanged.
    if (equals_ignore_ascii_case(h.name, name)) return std::string_view(h.value);
  }
  return std::nullopt;
}

struct Client::Impl {
  explicit Impl(ClientOptions o) : options(std::move(o)) {}

  ClientOptions options;
  std::mutex mutex;
  std::vector<std::unique_ptr<CurlSession>> idle;

  // Takes the most recently released session. The lock is dropped before create(), so building
  // libcurl handles does not block other threads; the result is null if create() fails.
  std::unique_ptr<CurlSession> acquire() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        auto session = std::move(idle.back());
        idle.pop_back();
        return session;
      }
    }
    return CurlSession::create();
  }

  void release(std::unique_ptr<CurlSession> session) {
    std::lock_guard lock(mutex);
    // Once the pool holds kIdleSessions, the session is dropped here, and its handles and kept
    // connections go with it.
    if (idle.size() < kIdleSessions) idle.push_back(std::move(session));
  }

  HttpResult<Response> run(const Request& request, const ChunkHandler* on_chunk,
                           const HeadHandler* on_head);
  HttpResult<Response> run_chain(CurlSession& session, const Request& request, Hop hop,
                                 const ChunkHandler* on_chunk, const HeadHandler* on_head);
};

HttpResult<Response> Client::Impl::run(const Request& request, const ChunkHandler* on_chunk,
                                       const HeadHandler* on_head) {
  auto url = parse_http_url(request.url);
  if (!url) return std::unexpected(make_error(ErrorKind::InvalidUrl, url.error()));
  if (!is_valid_method(request.method)) {
    return std::unexpected(make_error(ErrorKind::InvalidUrl, "the method is not an HTTP token"));
  }
  Hop hop{request.method, std::move(*url), request.body,
          merge_headers(options.default_headers, request.headers)};
  // Headers are checked before any transfer starts, so a bad header fails with InvalidUrl and
  // nothing is sent.
  for (const Header& header : hop.headers) {
    if (!is_sendable_header(header)) {
      return std::unexpected(
          make_error(ErrorKind::InvalidUrl,
                     "a header has a name that is not a token or CR, LF or NUL in its value"));
    }
  }
  // The copy is taken before hop moves into run_chain, so redaction still sees every header the
  // caller gave, even after later hops change them.
  const std::vector<Header> caller_headers = hop.headers;

  auto session = acquire();
  if (!session) {
    return std::unexpected(
        make_error(ErrorKind::Unreachable, "libcurl could not start a transfer"));
  }
  auto result = run_chain(*session, request, std::move(hop), on_chunk, on_head);
  // The session goes back to the pool whether the chain succeeded or failed.
  release(std::move(session));
  // Error texts come from libcurl; a header value of the caller's (a
  // credential, perhaps) must never travel inside one.
  if (!result) redact_header_values(result.error().detail, caller_headers);
  return result;
}

HttpResult<Response> Client::Impl::run_chain(CurlSession& session, const Request& request, Hop hop,
                                             const ChunkHandler* on_chunk,
                                             const HeadHandler* on_head) {
  const Millis timeout = request.timeout.value_or(options.timeout);
  std::optional<SteadyTime> deadline;
  // A single deadline covers the whole chain: with a 5000 ms timeout and a redirect answered at 4
  // s, the next hop has 1 s left, checked at the top of each loop.
  if (timeout.count() > 0) deadline = Clock::now() + timeout;
  const HttpUrl first = hop.url;
  const RedirectPolicy policy = options.redirects;

  for (int redirects = 0;;) {
    if (deadline && Clock::now() >= *deadline) {
      return std::unexpected(
          make_error(ErrorKind::Timeout, "the call took longer than its time-out"));
    }
    TransferSpec spec;
    spec.method = hop.method;
    spec.url = hop.url.url;
    spec.body = &hop.body;
    // Filtered against the first hop's origin every time, so the caller's headers are dropped as
    // soon as a hop leaves that origin.
    spec.headers = headers_for_origin(hop.headers, first, hop.url);
    spec.user_agent = options.user_agent;
    spec.use_env_proxy = options.use_env_proxy && !is_loopback_host(hop.url.host);
    spec.ca_file = &options.ca_file;
    spec.deadline = deadline;
    spec.connect_timeout = request.connect_timeout.value_or(options.connect_timeout);
    spec.body_timeout = request.body_timeout.value_or(options.body_timeout);
    spec.max_body_bytes = request.max_body_bytes.value_or(options.max_body_bytes);
    spec.cancel = request.cancel;

    // Decided once the head is in: whether this reply is followed, refused,
    // returned, streamed or turned into a Status failure.
    bool follow = false;
    bool status_failure = false;
    // Captures follow and status_failure by reference; they are read only after session.run
    // returns. A 3xx without Location under Follow falls through and is treated as an ordinary
    // reply.
    const HeadRuling ruling = [&](long status, const std::vector<Header>& headers) -> HeadVerdict {
      if (is_redirect_status(status)) {
        if (policy == RedirectPolicy::Fail) {
          return {BodyUse::Discard,
                  make_error(ErrorKind::Protocol, "the server answered with a redirect", status)};
        }
        if (policy == RedirectPolicy::Follow && has_header(headers, "Location")) {
          follow = true;
          return {BodyUse::Discard, std::nullopt};
        }
      }
      const bool returned_redirect = is_redirect_status(status) && policy == RedirectPolicy::Return;
      // A Status failure keeps the body for error.body and never calls on_head or on_chunk.
      if (options.non_2xx_is_error && !is_success(status) && !returned_redirect) {
        status_failure = true;
        return {BodyUse::Keep, std::nullopt};
      }
      if (on_chunk == nullptr) return {BodyUse::Keep, std::nullopt};
      // An empty ChunkHandler still lets the call succeed, but its body is dropped.
      if (!*on_chunk) return {BodyUse::Discard, std::nullopt};
      if (on_head != nullptr && *on_head) (*on_head)(status, headers);
      return {BodyUse::Stream, std::nullopt};
    };

    auto outcome = session.run(spec, ruling, on_chunk);
    if (!outcome) return std::unexpected(std::move(outcome.error()));

    if (follow) {
      // Counted after the redirect reply arrives: with max_redirects 10, the eleventh redirect
      // fails; with 0, the first one does.
      if (++redirects > options.max_redirects) {
        return std::unexpected(
            make_error(ErrorKind::Protocol, "too many redirects", outcome->status));
      }
      if (!outcome->redirect_url) {
        return std::unexpected(make_error(
            ErrorKind::Protocol, "the redirect's Location does not parse", outcome->status));
      }
      auto target = parse_http_url(*outcome->redirect_url);
      if (!target) {
        return std::unexpected(make_error(ErrorKind::Protocol,
                                          "redirect refused: " + target.error(), outcome->status));
      }
      // next_hop works out the next method, body and headers from the status and the previous hop.
      hop = next_hop(hop, outcome->status, std::move(*target));
      continue;
    }
    if (status_failure) {
      HttpError error =
          make_error(ErrorKind::Status, "the server answered " + std::to_string(outcome->status),
                     outcome->status);
      error.body = std::move(outcome->body);
      return std::unexpected(std::move(error));
    }
    // On the stream path the body stays empty, because the chunks went to on_chunk.
    return Response{outcome->status, std::move(outcome->headers), std::move(outcome->body)};
  }
}

Client::Client(ClientOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

const ClientOptions& Client::options() const { return impl_->options; }

HttpResult<Response> Client::send(const Request& request) const {
  // impl_ is null only after a move.
  if (!impl_)
    return std::unexpected(make_error(ErrorKind::Unreachable, "the client was moved from"));
  return impl_->run(request, nullptr, nullptr);
}

HttpResult<Response> Client::stream(const Request& request, const ChunkHandler& on_chunk,
                                    const HeadHandler& on_head) const {
  if (!impl_)
    return std::unexpected(make_error(ErrorKind::Unreachable, "the client was moved from"));
  return impl_->run(request, &on_chunk, &on_head);
}

}  // namespace j4::core::http
