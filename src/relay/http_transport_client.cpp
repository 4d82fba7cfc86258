// The desktop's transport over the project's HTTP client.

#include <algorithm>

#include "relay/http_transport.hpp"

namespace j4::relay {
namespace {

namespace http = core::http;

std::uint16_t status_of(long status) {
  return static_cast<std::uint16_t>(std::clamp<long>(status, 0, 65535));
}

http::Request to_client_request(const HttpRequest& request) {
  http::Request out;
  out.method = request.method == Method::Post ? "POST" : "GET";
  out.url = request.url;
  if (request.method == Method::Post) {
    out.headers.push_back({"content-type", "application/json"});
    out.body = request.body;
  }
  // An absent limit is no limit, whatever the client's own default.
  out.timeout = request.timeouts.global.value_or(core::Millis(0));
  out.body_timeout = request.timeouts.body.value_or(core::Millis(0));
  out.connect_timeout = request.timeouts.connect.value_or(core::Millis(0));
  out.cancel = request.cancel;
  return out;
}

class ClientHttpTransport final : public HttpTransport {
 public:
  ClientHttpTransport() : relay_(build_http_agent(true)), ollama_(build_http_agent(false)) {}

  std::expected<HttpResponse, ClassifiedError> send(const HttpRequest& request) const override {
    const auto& agent = request.agent == Agent::Relay ? relay_ : ollama_;
    auto reply = agent.send(to_client_request(request));
    if (!reply) return std::unexpected(classify_transport_error(reply.error()));
    return HttpResponse{status_of(reply->status), std::move(reply->body)};
  }

  std::expected<StreamResponse, ClassifiedError> stream(const HttpRequest& request,
                                                        const StreamReader& reader) const override {
    const auto& agent = request.agent == Agent::Relay ? relay_ : ollama_;
    std::optional<std::uint16_t> status;
    bool reader_stopped = false;
    bool read_body = true;
    const http::HeadHandler on_head = [&](long code, const std::vector<http::Header>&) {
      status = status_of(code);
      read_body = !reader.on_status || reader.on_status(*status);
      // A body-less reply never reaches the chunk handler; remember the stop here.
      if (!read_body) reader_stopped = true;
    };
    const http::ChunkHandler on_chunk = [&](std::string_view chunk) {
      if (!read_body) return false;
      if (reader.on_chunk && !reader.on_chunk(chunk)) {
        reader_stopped = true;
        return false;
      }
      return true;
    };
    http::Request call = to_client_request(request);
    call.max_body_bytes = 0;  // a stream is read as it arrives, never held whole
    auto reply = agent.stream(call, on_chunk, on_head);
    if (!reply) {
      // Ending the body on purpose is not a failure of the exchange.
      const bool cancelled_by_reader =
          reply.error().kind == http::ErrorKind::Cancelled && reader_stopped && status.has_value();
      if (!cancelled_by_reader) return std::unexpected(classify_transport_error(reply.error()));
      return StreamResponse{*status};
    }
    if (!status) {  // the head was not reported on its own: report it now
      status = status_of(reply->status);
      if (reader.on_status) reader.on_status(*status);
    }
    return StreamResponse{*status};
  }

 private:
  http::Client relay_;   // the environment's proxy
  http::Client ollama_;  // never a proxy
};

}  // namespace

http::Client build_http_agent(bool use_env_proxy) {
  return http::Client(http_agent_options(use_env_proxy));
}

std::shared_ptr<HttpTransport> make_http_transport() {
  return std::make_shared<ClientHttpTransport>();
}

}  // namespace j4::relay
