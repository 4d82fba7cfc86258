/*
 * Runs a cpp-httplib server on a loopback port in its own thread and sends every request through
 * one catch-all handler. Impl::serve records each request, then picks a handler from the routes
 * added with on and on_prefix, else the fallback, else 404. It applies any delay, and Impl::send
 * writes the Reply either as a plain body or as pieces through a content provider. Routes and
 * recorded requests sit under one mutex. Its condition variable wakes both wait_for_requests and
 * any sleeping delay or pause, so the destructor's stopping flag cuts those sleeps short before
 * the server stops.
 */
#include "testing/test_http_server.hpp"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/util/text.hpp"
#include "testing/setup_failure.hpp"

namespace j4::testing {
namespace {

std::optional<std::string> find_in(const HeaderList& list, std::string_view name, bool fold_case) {
  for (const auto& [key, value] : list) {
    // Header names match ignoring ASCII case, as HTTP names do; query parameters match exactly.
    if (fold_case ? core::equals_ignore_ascii_case(key, name) : key == name) return value;
  }
  return std::nullopt;
}

// httplib files the peer's and its own address among the request headers.
bool is_pseudo_header(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

RecordedRequest record(const httplib::Request& request) {
  RecordedRequest out;
  out.method = request.method;
  out.path = request.path;
  out.target = request.target;
  // The query is the raw text after the first '?' as it appears in the target; params holds
  // httplib's parsed form.
  if (const auto mark = request.target.find('?'); mark != std::string::npos) {
    out.query = request.target.substr(mark + 1);
  }
  for (const auto& [name, value] : request.headers) {
    // Address entries are dropped so tests see only the headers the client sent.
    if (!is_pseudo_header(name)) out.headers.emplace_back(name, value);
  }
  for (const auto& [name, value] : request.params) out.params.emplace_back(name, value);
  out.body = request.body;
  out.remote_port = request.remote_port;
  return out;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  return find_in(headers, name, true);
}

std::optional<std::string> RecordedRequest::param(std::string_view name) const {
  return find_in(params, name, false);
}

core::json::Json RecordedRequest::json_body() const {
  auto parsed = core::json::parse_strict(body);
  // A body that fails strict parsing gives a default Json instead of an error.
  return parsed ? std::move(*parsed) : core::json::Json();
}

Reply Reply::text(std::string body, int status) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

Reply Reply::json(std::string body, int status) {
  Reply reply = text(std::move(body), status);
  reply.content_type = "application/json";
  return reply;
}

Reply Reply::empty(int status) {
  Reply reply;
  reply.status = status;
  // An empty content type makes send strip Content-Type, so the reply carries no such header.
  reply.content_type.clear();
  return reply;
}

Reply Reply::bad_gateway() {
  Reply reply = text("<html><body><h1>502 Bad Gateway</h1></body></html>", 502);
  reply.content_type = "text/html";
  return reply;
}

Reply Reply::redirect(std::string location, int status) {
  Reply reply = empty(status);
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

Reply Reply::stream(std::vector<std::string> pieces, core::Millis pause) {
  Reply reply;
  reply.pieces = std::move(pieces);
  reply.pause = pause;
  // Streamed pieces go out with chunked encoding, without a Content-Length.
  reply.chunked = true;
  return reply;
}

Reply Reply::drip(std::string body, std::size_t piece_bytes, core::Millis pause) {
  Reply reply;
  // A piece size of 0 is treated as 1; a 10-byte body with piece_bytes 4 becomes pieces of 4, 4
  // and 2 bytes, and an empty body gives no pieces, so send writes it as a plain reply.
  const std::size_t step = std::max<std::size_t>(piece_bytes, 1);
  for (std::size_t at = 0; at < body.size(); at += step)
    reply.pieces.push_back(body.substr(at, step));
  reply.pause = pause;
  return reply;
}

Reply Reply::oversized(std::size_t bytes, bool announce_length) {
  Reply reply;
  // Built from 16384-byte pieces: 40000 bytes become 16384, 16384 and 7232. With announce_length
  // the total goes out as Content-Length, otherwise the body is chunked.
  constexpr std::size_t kPiece = 16384;
  for (std::size_t left = bytes; left > 0;) {
    const std::size_t size = std::min(left, kPiece);
    reply.pieces.emplace_back(size, 'x');
    left -= size;
  }
  reply.chunked = !announce_length;
  return reply;
}

Reply& Reply::with_header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

Reply& Reply::after(core::Millis wait) {
  delay = wait;
  return *this;
}

struct TestHttpServer::Impl {
  struct Route {
    std::string method;
    std::string path;
    bool prefix = false;
    Handler handler;
  };

  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  std::string scheme = "http";
  int port = 0;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;  // a request arrived, or the server stops
  bool stopping = false;
  std::vector<Route> routes;
  Handler fallback;
  std::vector<RecordedRequest> requests;

  // Sleeps unless the server stops first; false when it stops.
  bool sleep_for(core::Millis wait) {
    std::unique_lock lock(mutex);
    // wait_for returns true once stopping is set, so the result is inverted: true means the full
    // wait passed.
    return !changed.wait_for(lock, wait, [this] { return stopping; });
  }

  // The last exact route for the path, else the longest (then latest) prefix.
  Handler find_handler(const RecordedRequest& request) const {
    const Route* exact = nullptr;
    const Route* prefix = nullptr;
    for (const Route& route : routes) {
      // A route method of "*" matches every method.
      if (route.method != "*" && route.method != request.method) continue;
      if (!route.prefix) {
        // A later exact route overwrites an earlier match, so registering the same path again
        // replaces its handler.
        if (route.path == request.path) exact = &route;
      } else if (request.path.starts_with(route.path) &&
                 (prefix == nullptr || route.path.size() >= prefix->path.size())) {
        prefix = &route;
      }
    }
    if (exact != nullptr) return exact->handler;
    if (prefix != nullptr) return prefix->handler;
    return fallback;
  }

  void serve(const httplib::Request& raw, httplib::Response& response) {
    RecordedRequest request = record(raw);
    Handler handler;
    {
      std::lock_guard lock(mutex);
      // Recorded before the handler runs, so a request counts even if its reply is delayed or cut
      // off.
      requests.push_back(request);
      handler = find_handler(request);
    }
    changed.notify_all();
    // The handler runs without the lock, so it may call on, requests and the server's other
    // locking methods.
    Reply reply = handler ? handler(request) : Reply::empty(404);
    if (reply.delay.count() > 0 && !sleep_for(reply.delay)) {
      // When the server stops during the delay, the scripted reply is dropped and 503 is sent
      // instead.
      response.status = 503;
      return;
    }
    send(std::move(reply), response);
  }

  void send(Reply reply, httplib::Response& response) {
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    const std::string content_type = reply.content_type;
    if (reply.pieces.empty()) {
      // The body is set only when there is content or a type; with both empty nothing is set.
      if (!reply.body.empty() || !content_type.empty()) {
        response.set_content(reply.body, content_type);
      }
      // Erases every Content-Type header, including one given through headers, when content_type
      // is empty.
      if (content_type.empty()) response.headers.erase("Content-Type");
      return;
    }

    struct Pieces {
      Reply reply;
      std::size_t next = 0;
    };
    // The reply moves into shared state because httplib calls the provider after send has
    // returned; next marks the piece to write next.
    auto state = std::make_shared<Pieces>(Pieces{std::move(reply), 0});
    auto write_next = [this, state](httplib::DataSink& sink) -> bool {
      const Reply& r = state->reply;
      const std::size_t index = state->next++;
      // The pause comes before every piece but the first; if the server stops during it, returning
      // false ends the response.
      if (index > 0 && r.pause.count() > 0 && !sleep_for(r.pause)) return false;
      if (r.before_piece) r.before_piece(index);
      const std::string& piece = r.pieces[index];
      // An empty piece writes nothing but keeps the response going.
      return piece.empty() || sink.write(piece.data(), piece.size());
    };
    if (state->reply.chunked) {
      response.set_chunked_content_provider(
          content_type, [state, write_next](std::size_t, httplib::DataSink& sink) {
            // Once every piece has been written, done() ends the chunked body.
            if (state->next >= state->reply.pieces.size()) {
              sink.done();
              return true;
            }
            return write_next(sink);
          });
    } else {
      std::size_t total = 0;
      for (const std::string& piece : state->reply.pieces) total += piece.size();
      // total is sent as the Content-Length; the provider returns false if it is called after the
      // pieces run out.
      response.set_content_provider(
          total, content_type,
          [state, write_next](std::size_t, std::size_t, httplib::DataSink& sink) {
            if (state->next >= state->reply.pieces.size()) return false;
            return write_next(sink);
          });
    }
    if (content_type.empty()) response.headers.erase("Content-Type");
  }
};

TestHttpServer::TestHttpServer() : TestHttpServer(nullptr) {}

TestHttpServer::TestHttpServer(const TestCertificates* tls) : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  if (tls != nullptr) {
    auto server =
        std::make_unique<httplib::SSLServer>(tls->cert_file().c_str(), tls->key_file().c_str());
    if (!server->is_valid()) setup_failed("loading the test certificate into the HTTPS server");
    impl.server = std::move(server);
    impl.scheme = "https";
  } else {
    impl.server = std::make_unique<httplib::Server>();
  }
  httplib::Server& server = *impl.server;
  // Up to 16 worker threads, so several slow or delayed replies can be served at the same time.
  server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  // A client that keeps its connection open holds a worker this long after stop.
  server.set_keep_alive_timeout(1);
  // Head and body go out in separate writes; Nagle would hold the second one
  // back until the client's delayed ACK on a reused connection.
  server.set_tcp_nodelay(true);
  // Generous: a TLS client under a loaded sanitizer build may take seconds to
  // load its CA store between connecting and its first handshake message.
  server.set_read_timeout(30);
  server.set_write_timeout(30);
  auto serve = [&impl](const httplib::Request& request, httplib::Response& response) {
    impl.serve(request, response);
  };
  // Every path for each of these methods reaches serve; routing is done by Impl, not by httplib.
  server.Get(".*", serve);
  server.Post(".*", serve);
  server.Put(".*", serve);
  server.Patch(".*", serve);
  server.Delete(".*", serve);
  server.Options(".*", serve);

  impl.port = server.bind_to_any_port("127.0.0.1");
  if (impl.port <= 0) setup_failed("binding the test HTTP server to 127.0.0.1");
  // The reference stays valid because impl_ owns the server until the destructor has joined this
  // thread.
  impl.thread = std::thread([&server] { server.listen_after_bind(); });
  // stop() only works once the server runs; the socket already listens.
  for (int i = 0; i < 10000 && !server.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!server.is_running()) setup_failed("starting the test HTTP server");
}

TestHttpServer::~TestHttpServer() {
  {
    std::lock_guard lock(impl_->mutex);
    // Set under the lock so sleeping delays and pauses see it when woken and end early before
    // stop() waits for the workers.
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  impl_->server->stop();
  // Joined after stop(), since listen_after_bind returns only once the server has stopped.
  impl_->thread.join();
}

int TestHttpServer::port() const { return impl_->port; }

std::string TestHttpServer::base_url() const {
  return impl_->scheme + "://127.0.0.1:" + std::to_string(impl_->port);
}

std::string TestHttpServer::url(std::string_view path) const {
  return base_url() + std::string(path);
}

std::string TestHttpServer::localhost_url(std::string_view path) const {
  return impl_->scheme + "://localhost:" + std::to_string(impl_->port) + std::string(path);
}

void TestHttpServer::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  // Routes only accumulate; find_handler takes the last exact match, so a later route for the same
  // method and path takes precedence.
  impl_->routes.push_back({std::move(method), std::move(path), false, std::move(handler)});
}

void TestHttpServer::on(std::string method, std::string path, Reply reply) {
  on(std::move(method), std::move(path),
     [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void TestHttpServer::on_prefix(std::string method, std::string prefix, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.push_back({std::move(method), std::move(prefix), true, std::move(handler)});
}

void TestHttpServer::set_fallback(Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->fallback = std::move(handler);
}

std::vector<RecordedRequest> TestHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::vector<RecordedRequest> TestHttpServer::requests_to(std::string_view path) const {
  std::vector<RecordedRequest> out;
  std::lock_guard lock(impl_->mutex);
  for (const RecordedRequest& request : impl_->requests) {
    if (request.path == path) out.push_back(request);
  }
  return out;
}

std::size_t TestHttpServer::request_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests.size();
}

std::optional<RecordedRequest> TestHttpServer::last_request() const {
  std::lock_guard lock(impl_->mutex);
  if (impl_->requests.empty()) return std::nullopt;
  return impl_->requests.back();
}

bool TestHttpServer::wait_for_requests(std::size_t count, core::Millis timeout) const {
  std::unique_lock lock(impl_->mutex);
  // Counts every request recorded since the last clear_requests, so a count already reached
  // returns true at once.
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->requests.size() >= count; });
}

void TestHttpServer::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
}

TestHttpsServer::TestHttpsServer(std::shared_ptr<const TestCertificates> certificates)
    : TestHttpServer(certificates.get()), certificates_(std::move(certificates)) {}

}  // namespace j4::testing
