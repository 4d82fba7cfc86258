#pragma once
// The HTTP client of the sign-in and the Space activation, and their one way
// of calling a service for a JSON reply.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "account/login_failure.hpp"
#include "core/http/http_client.hpp"
#include "core/util/json.hpp"

namespace j4::account {

// Whole request, connection to body.
inline constexpr std::chrono::seconds kLoginRequestTimeout{15};

// A client with kLoginRequestTimeout per request that fails on a redirect
// (without a status) and on a status outside 2xx, honours the environment's
// proxy settings and trusts `ca_file` besides the system's CAs.
core::http::Client make_login_client(const std::optional<std::string>& ca_file);

// "Bearer " + token, as the "authorization" header.
core::http::Header bearer_header(std::string_view token);

// A `method` request to `url` that carries `token` in that header.
core::http::Request bearer_request(std::string method, std::string url, std::string_view token);

// Sends `request`, refusing a reply body over `max_bytes`, ends early once
// `cancel` is set, and parses the body as JSON. Fails with the transport error
// (with the status of a reply outside 2xx) or "invalid_json", under the
// context `what`.
LoginResult<core::json::Json> request_json(const core::http::Client& client,
                                           core::http::Request request, std::size_t max_bytes,
                                           const core::StopSignal* cancel, std::string_view what);

}  // namespace j4::account
