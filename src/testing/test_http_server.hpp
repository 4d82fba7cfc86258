#pragma once
// Loopback HTTP(S) servers for tests, over cpp-httplib. A server listens on
// 127.0.0.1 on an ephemeral port from the end of its constructor until its
// destructor, records every request it receives and answers through handlers
// registered by method and path. Fake services build on it by registering
// their endpoints.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/util/clock.hpp"
#include "core/util/json.hpp"
#include "testing/test_certificates.hpp"

namespace j4::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method{};
  std::string target{};  // the request target exactly as received
  std::string path{};    // without the query, percent-decoded
  std::string query{};   // the raw text after "?", empty when there is none
  HeaderList headers{};  // as received (the server library drops empty values)
  HeaderList params{};   // the query's parameters, decoded
  std::string body{};
  int remote_port = -1;  // the client's end of the connection

  // The first header of that name (ASCII case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
  // The first query parameter of that name.
  std::optional<std::string> param(std::string_view name) const;
  // The body as JSON; null when it is not strict JSON.
  core::json::Json json_body() const;
};

// What a handler answers. By default the whole body goes out at once with a
// Content-Length; with `pieces`, each piece is written on its own, `pause`
// apart, with a Content-Length of their total or, with `chunked`, as chunks.
struct Reply {
  int status = 200;
  HeaderList headers{};
  std::string content_type = "text/plain";  // empty: no Content-Type header
  std::string body{};
  core::Millis delay{0};  // waited before anything is sent
  std::vector<std::string> pieces{};
  core::Millis pause{0};
  bool chunked = false;
  // Called on the server's thread before each piece is written (index from 0);
  // lets a test hold the stream until the client has seen the previous piece.
  std::function<void(std::size_t index)> before_piece;

  static Reply text(std::string body, int status = 200);
  static Reply json(std::string body, int status = 200);
  static Reply empty(int status);
  // What a gateway in front of a service answers when the service does not:
  // its own HTML page, 502 Bad Gateway.
  static Reply bad_gateway();
  // A 3xx with a Location header.
  static Reply redirect(std::string location, int status = 302);
  // Transfer-Encoding: chunked, one chunk per piece.
  static Reply stream(std::vector<std::string> pieces, core::Millis pause = core::Millis(0));
  // The body in pieces of `piece_bytes`, `pause` apart, under a Content-Length
  // of the whole (for body time-outs).
  static Reply drip(std::string body, std::size_t piece_bytes, core::Millis pause);
  // `bytes` bytes of 'x', announced by Content-Length or, without it, chunked.
  static Reply oversized(std::size_t bytes, bool announce_length);

  Reply& with_header(std::string name, std::string value);
  Reply& after(core::Millis wait);
};

// Runs on one of the server's threads (16, so several at once); a handler that
// blocks holds one of them.
using Handler = std::function<Reply(const RecordedRequest& request)>;

class TestHttpServer {
 public:
  // A plain HTTP server.
  TestHttpServer();
  virtual ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int port() const;
  // "http://127.0.0.1:<port>" (https for TestHttpsServer), no trailing slash.
  std::string base_url() const;
  // base_url() + path; the path starts with "/".
  std::string url(std::string_view path) const;
  // The same with "localhost" as the host: another origin for the same server.
  std::string localhost_url(std::string_view path) const;

  // Answers requests of `method` ("*": any method) to exactly `path`. A later
  // registration for the same method and path replaces the earlier one.
  void on(std::string method, std::string path, Handler handler);
  void on(std::string method, std::string path, Reply reply);
  // Answers requests whose path starts with `prefix`; exact routes win, then
  // the longest prefix.
  void on_prefix(std::string method, std::string prefix, Handler handler);
  // Answers requests that no route takes (default: 404 with an empty body).
  void set_fallback(Handler handler);

  // Every request received so far, in arrival order (thread-safe copies).
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  std::size_t request_count() const;
  std::optional<RecordedRequest> last_request() const;
  // Waits until at least `count` requests have arrived; false on time-out.
  bool wait_for_requests(std::size_t count, core::Millis timeout) const;
  void clear_requests();

 protected:
  // A server over TLS with the given certificates when they are given.
  explicit TestHttpServer(const TestCertificates* tls);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// An HTTPS server whose certificate, for 127.0.0.1 and localhost, is signed by
// a CA made at run time; hand ca_file() to the client.
class TestHttpsServer : public TestHttpServer {
 public:
  // Pass shared certificates to have several servers under one CA.
  explicit TestHttpsServer(
      std::shared_ptr<const TestCertificates> certificates = std::make_shared<TestCertificates>());

  std::string ca_file() const { return certificates_->ca_file().string(); }
  const std::shared_ptr<const TestCertificates>& certificates() const { return certificates_; }

 private:
  std::shared_ptr<const TestCertificates> certificates_;
};

}  // namespace j4::testing
