/*
 * Builds and sends the calls to the mesh service's portable endpoint, one POST per call.
 * portable_api_call first adds the console's secret to the body, then builds the URL. Building the
 * URL re-checks the stored base address and peer id, so a refused address or id sends nothing. The
 * call then sends through the client's HTTP client and hands status and body to
 * read_portable_reply. A transport failure becomes a plain message without a code, while a refused
 * address or id, a body that is not JSON, and error replies keep their codes.
 */
#include "portable/portable_api_client.hpp"

#include <array>

#include "core/http/http_url.hpp"
#include "core/util/crypto.hpp"

namespace j4::portable {
namespace {

namespace http = core::http;
namespace json = core::json;

constexpr std::string_view kHttpsPrefix = "https://";
constexpr std::string_view kLoopbackPrefix = "http://127.0.0.1:";
constexpr std::string_view kEndpointPath = "/public/v1/mesh/portable/";
constexpr std::string_view kTokenHeader = "x-j4-peer-token";
// 32 bytes are 256 bits; unpadded base64url needs ceil(256 / 6) = 43 characters.
constexpr std::size_t kInstanceSecretBytes = 32;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The alphabet leaves out "/", "%", "?", "#" and spaces, so an id can neither add a path segment
// nor start a query or fragment.
bool is_peer_id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_ascii_digit(c) || c == '.' ||
         c == '_' || c == '-';
}

std::string_view without_trailing_slashes(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return text;
}

// The loopback form: after the prefix, the port's digits, then the end or the
// path, query or fragment. Anything else there (an "@" that would make
// "127.0.0.1:<port>" the user information of another host) is refused.
bool loopback_authority_is_plain(std::string_view base_address) {
  std::string_view rest = base_address.substr(kLoopbackPrefix.size());
  std::size_t digits = 0;
  while (digits < rest.size() && is_ascii_digit(rest[digits])) ++digits;
  if (digits == 0) return false;
  rest.remove_prefix(digits);
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

// Error::message carries no code, which is how callers and tests tell a transport failure apart
// from a service error. The kind's name fills in when the HTTP client gave no detail, so the
// message is never empty.
core::Error transport_error(const http::HttpError& error) {
  return core::Error::message(error.detail.empty() ? std::string(http::error_kind_name(error.kind))
                                                   : error.detail);
}

}  // namespace

PortableApiClient make_portable_api_client(std::string_view base_address, std::string peer_id,
                                           std::string token,
                                           std::optional<std::string> instance_secret,
                                           std::optional<std::string> ca_file) {
  http::ClientOptions options;
  options.timeout = kPortableCallTimeout;
  options.max_body_bytes = kPortableReplyLimitBytes;
  options.redirects = http::RedirectPolicy::Return;
  options.non_2xx_is_error = false;
  options.use_env_proxy = true;
  options.ca_file = std::move(ca_file);
  // The address is stored stripped but not checked; the checks run on every call inside
  // portable_endpoint_url.
  return PortableApiClient{std::string(without_trailing_slashes(base_address)), std::move(peer_id),
                           std::move(token), std::move(instance_secret),
                           http::Client(std::move(options))};
}

core::Result<std::string> make_instance_secret() {
  std::array<std::uint8_t, kInstanceSecretBytes> bytes{};
  // A failure of the random source is handed back unchanged, and no partly filled secret is ever
  // encoded.
  if (auto filled = core::fill_random(bytes); !filled) return std::unexpected(filled.error());
  return core::encode_base64url(bytes);
}

// The byte-exact prefix check runs before the parser, so only the two literal forms get as far as
// parsing. The parse result must then agree with the prefix that matched: an https prefix needs
// the https scheme, and the loopback prefix needs http with host 127.0.0.1. Every refusal uses the
// same code.
core::Status check_portable_base_address(std::string_view base_address) {
  const bool https = base_address.starts_with(kHttpsPrefix);
  const bool loopback = base_address.starts_with(kLoopbackPrefix);
  if (!https && !loopback) return core::fail_code("mesh_https_required");
  if (loopback && !loopback_authority_is_plain(base_address)) {
    return core::fail_code("mesh_https_required");
  }
  const auto url = http::parse_http_url(base_address);
  if (!url) return core::fail_code("mesh_https_required");
  if (https && url->scheme == "https") return {};
  if (loopback && url->scheme == "http" && url->host == "127.0.0.1") return {};
  return core::fail_code("mesh_https_required");
}

core::Status check_portable_peer_id(std::string_view peer_id) {
  // "." and ".." fit the alphabet but would be read as path steps, sending the
  // call to another path of the service.
  if (peer_id.empty() || peer_id == "." || peer_id == "..")
    return core::fail_code("invalid_peer_id");
  for (const char c : peer_id) {
    if (!is_peer_id_char(c)) return core::fail_code("invalid_peer_id");
  }
  return {};
}

core::Result<std::string> portable_endpoint_url(std::string_view base_address,
                                                std::string_view peer_id) {
  const std::string_view base = without_trailing_slashes(base_address);
  if (auto checked = check_portable_base_address(base); !checked) {
    return std::unexpected(checked.error());
  }
  if (auto checked = check_portable_peer_id(peer_id); !checked) {
    return std::unexpected(checked.error());
  }
  std::string url(base);
  url += kEndpointPath;
  url += peer_id;
  return url;
}

// The secret is set before the URL is checked, but nothing leaves the process until send.
core::Result<json::Json> portable_api_call(PortableApiClient& client, json::Json body) {
  // Bodies are objects; anything else could not carry the secret.
  if (client.instance_secret && body.is_object()) body["instanceSecret"] = *client.instance_secret;
  auto url = portable_endpoint_url(client.base_address, client.peer_id);
  if (!url) return std::unexpected(std::move(url.error()));

  http::Request request;
  request.method = "POST";
  request.url = std::move(*url);
  request.headers = {{"content-type", "application/json"},
                     {std::string(kTokenHeader), client.token}};
  request.body = json::dump(body);
  auto reply = client.http.send(request);
  if (!reply) return std::unexpected(transport_error(reply.error()));
  // The HTTP client returns replies of every status, so status handling happens only in
  // read_portable_reply.
  return read_portable_reply(reply->status, reply->body);
}

core::Result<json::Json> read_portable_reply(long status, std::string_view body) {
  // The body is parsed before the status is looked at, so a non-JSON body yields the parser's
  // error even for a 2xx status. The parse is strict: per the tests, duplicate keys are refused.
  auto value = json::parse_strict(body);
  if (!value) return std::unexpected(std::move(value.error()));
  if (status >= 200 && status <= 299) return std::move(*value);
  // Only a string "error" gives its code: {"error":7} or a non-object body falls through to
  // portable_request_failed.
  if (auto code = json::get_string(*value, "error")) return core::fail_code(std::move(*code));
  return core::fail_code("portable_request_failed");
}

}  // namespace j4::portable
