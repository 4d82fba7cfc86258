/*
 * Builds the sign-in's HTTP client and its bearer-authorised requests, and sends a request whose
 * body must parse as strict JSON. request_json turns a transport failure into a LoginFailure that
 * carries a status only when a service answered outside 2xx. A parse failure carries no status.
 * Both kinds of failure get the caller's context `what`.
 */
#include "account/login_http.hpp"

#include <fmt/format.h>

namespace j4::account {

namespace http = core::http;

http::Client make_login_client(const std::optional<std::string>& ca_file) {
  http::ClientOptions options;
  options.timeout = kLoginRequestTimeout;
  // A redirect fails the call instead of being followed, so every reply comes from the address
  // asked.
  options.redirects = http::RedirectPolicy::Fail;
  options.non_2xx_is_error = true;
  options.use_env_proxy = true;
  options.ca_file = ca_file;
  return http::Client(std::move(options));
}

http::Header bearer_header(std::string_view token) {
  return {"authorization", "Bearer " + std::string(token)};
}

http::Request bearer_request(std::string method, std::string url, std::string_view token) {
  http::Request request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers.push_back(bearer_header(token));
  return request;
}

LoginResult<core::json::Json> request_json(const http::Client& client, http::Request request,
                                           std::size_t max_bytes, const core::StopSignal* cancel,
                                           std::string_view what) {
  // These overwrite whatever the request carried, so every caller's body limit and cancel flag
  // reach the client.
  request.max_body_bytes = max_bytes;
  request.cancel = cancel;
  auto reply = client.send(request);
  if (!reply) {
    const http::HttpError& error = reply.error();
    // Only a reply outside 2xx has a status worth logging; a refused
    // redirect is a failure without one.
    const long status = error.kind == http::ErrorKind::Status ? error.status.value_or(0) : 0;
    return login_failed(
        core::Error::message(http::describe_error(error)).with_context(std::string(what)), status);
  }
  auto body = core::json::parse_strict(reply->body);
  if (!body) return login_failed(std::move(body.error()).with_context(std::string(what)));
  return std::move(*body);
}

}  // namespace j4::account
