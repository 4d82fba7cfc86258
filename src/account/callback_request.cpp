/*
 * Judges the raw bytes a browser sent to the loopback callback and builds the reply.
 * judge_callback runs its checks in a fixed order, and each helper below serves one of them. It
 * returns the first check that fails, or else the decoded code. callback_reply wraps one of two
 * page texts in a complete HTTP response whose Content-Length is the page's byte count.
 */
#include "account/callback_request.hpp"

#include <optional>
#include <vector>

#include "account/form_encoding.hpp"
#include "core/http/http_url.hpp"
#include "core/util/text.hpp"

namespace j4::account {
namespace {

constexpr std::string_view kCallbackPath = "/oidc/callback";

// Pieces of `text` between occurrences of `separator` (all of them, empty ones too).
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  // Each pass cuts off one piece. An empty text, or one without the separator, gives a single
  // piece, so lines.front() in judge_callback always exists.
  for (;;) {
    const std::size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + separator.size());
  }
}

std::string loopback_authority(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

bool host_matches(const std::vector<std::string_view>& lines, std::uint16_t port) {
  std::optional<std::string_view> value;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.find(':') != 4 || !core::equals_ignore_ascii_case(line.substr(0, 4), "host")) {
      continue;
    }
    if (value) return false;  // a second Host line
    value = line.substr(5);
  }
  return value && core::trim(*value) == loopback_authority(port);
}

// The values of the pairs named `name`.
std::vector<std::string_view> values_of(const std::vector<FormPair>& pairs, std::string_view name) {
  std::vector<std::string_view> values;
  for (const auto& [key, value] : pairs) {
    if (key == name) values.push_back(value);
  }
  return values;
}

// The query of a target: after its first "?", up to a "#".
std::string_view query_of(std::string_view target) {
  // judge_callback has already required a '?' right after the path, so for its target the find
  // here does not return npos.
  std::string_view query = target.substr(target.find('?') + 1);
  return query.substr(0, query.find('#'));
}

}  // namespace

std::expected<std::string, CallbackCheck> judge_callback(std::string_view request,
                                                         std::string_view state,
                                                         std::uint16_t port) {
  using std::unexpected;
  if (!core::is_valid_utf8(request)) return unexpected(CallbackCheck::Utf8);

  const std::vector<std::string_view> lines = split(request, "\r\n");
  const std::vector<std::string_view> tokens = split(lines.front(), " ");
  if (tokens.size() < 3 || tokens[0] != "GET" || tokens[2] != "HTTP/1.1") {
    return unexpected(CallbackCheck::RequestLine);
  }
  const std::string_view target = tokens[1];
  if (target.size() < kCallbackPath.size() + 1 || !target.starts_with(kCallbackPath) ||
      target[kCallbackPath.size()] != '?') {
    return unexpected(CallbackCheck::Target);
  }
  if (!host_matches(lines, port)) return unexpected(CallbackCheck::Host);
  if (!core::http::parse_http_url("http://" + loopback_authority(port) + std::string(target))) {
    return unexpected(CallbackCheck::Url);
  }

  const std::vector<FormPair> pairs = decode_form(query_of(target));
  const auto states = values_of(pairs, "state");
  // The state is compared after decoding and is case-sensitive. Because this check runs before the
  // code and error checks, an error pair is reported only when state and code both pass.
  if (states.size() != 1 || states.front() != state) return unexpected(CallbackCheck::State);
  const auto codes = values_of(pairs, "code");
  if (codes.size() != 1 || codes.front().empty()) return unexpected(CallbackCheck::Code);
  if (!values_of(pairs, "error").empty()) return unexpected(CallbackCheck::Error);
  return std::string(codes.front());
}

std::string callback_reply(bool accepted, const CallbackPages& pages) {
  const std::string& body = accepted ? pages.accepted : pages.rejected;
  std::string reply = accepted ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 400 Bad Request\r\n";
  reply +=
      "Content-Type: text/plain; charset=utf-8\r\n"
      "Content-Length: " +
      std::to_string(body.size()) +
      "\r\n"
      "Cache-Control: no-store\r\n"
      "Referrer-Policy: no-referrer\r\n"
      "Content-Security-Policy: default-src 'none'\r\n"
      "Connection: close\r\n"
      "\r\n";
  reply += body;
  return reply;
}

}  // namespace j4::account
