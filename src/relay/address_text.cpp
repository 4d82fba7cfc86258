#include "relay/address_text.hpp"

#include <algorithm>

#include "core/http/http_url.hpp"
#include "core/http/loopback_host.hpp"
#include "core/util/text.hpp"
#include "relay/text_rules.hpp"

namespace j4::relay {
namespace {

struct UrlParts {
  std::string_view authority;
  std::string_view rest;   // everything after the authority
  std::string host;        // lower-cased, without brackets
  bool bracketed = false;  // the host was written as "[...]"
};

bool has_space_or_backslash(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == '\\') return true;
    const auto cp = core::next_code_point(text, pos);
    if (!cp) {
      ++pos;  // an invalid byte is neither white space nor a backslash
      continue;
    }
    if (core::is_unicode_space(*cp)) return true;
  }
  return false;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<UrlParts> split_http_url(std::string_view input) {
  const std::string_view text = core::trim(input);
  const auto sep = text.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = text.substr(0, sep);
  if (!core::equals_ignore_ascii_case(scheme, "http") &&
      !core::equals_ignore_ascii_case(scheme, "https")) {
    return std::nullopt;
  }
  const std::string_view after = text.substr(sep + 3);
  if (after.empty()) return std::nullopt;
  const auto auth_end = after.find_first_of("/?#");
  UrlParts parts;
  parts.authority = after.substr(0, auth_end);
  parts.rest = auth_end == std::string_view::npos ? std::string_view{} : after.substr(auth_end);
  if (parts.authority.empty() || has_space_or_backslash(parts.authority)) return std::nullopt;

  std::string_view host_port = parts.authority;
  if (const auto at = host_port.rfind('@'); at != std::string_view::npos) {
    host_port = host_port.substr(at + 1);
  }
  std::string_view host;
  if (!host_port.empty() && host_port.front() == '[') {
    const auto close = host_port.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    if (close + 1 != host_port.size() && host_port[close + 1] != ':') return std::nullopt;
    host = host_port.substr(1, close - 1);
    parts.bracketed = true;
  } else {
    host = host_port.substr(0, host_port.find(':'));
  }
  // A NUL would end the host early for inet_pton and every other C string
  // reader, which would then judge only the text before it.
  if (host.empty() || host.find('\0') != std::string_view::npos) return std::nullopt;
  parts.host = ascii_lower(host);
  return parts;
}

}  // namespace

std::optional<std::string> written_host(std::string_view text) {
  auto parts = split_http_url(text);
  if (!parts) return std::nullopt;
  return std::move(parts->host);
}

bool is_loopback_url(std::string_view text) {
  const auto parts = split_http_url(text);
  if (!parts) return false;
  if (parts->authority.find('@') != std::string_view::npos) return false;
  if (!trim_trailing_slashes(parts->rest).empty()) return false;
  const std::string& host = parts->host;
  // ::1 or ::ffff:127.x.y.z, in any valid spelling.
  if (parts->bracketed) return core::http::is_loopback_host("[" + host + "]");
  // Of names, only "localhost" itself: the shared rule also takes the names
  // under it and the root's final dot, which a resolver may read otherwise.
  // What is left is a strict dotted IPv4 address in 127.0.0.0/8.
  if (host != "localhost" && host.find_first_not_of("0123456789.") != std::string::npos) {
    return false;
  }
  return core::http::is_loopback_host(host);
}

std::string without_user_info(std::string_view text) {
  const auto sep = text.find("://");
  const std::size_t start = sep == std::string_view::npos ? 0 : sep + 3;
  const std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
  auto at = text.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) {
    // A password holding "/", "?" or "#" ("http://user:pa/ss@host") ends the
    // authority early: the HTTP client then reads a port that is no number and
    // refuses the address. An address it refuses names nothing to keep, so
    // what its last "@" ends goes; one it takes has no user information.
    at = text.substr(start).rfind('@');
    if (at == std::string_view::npos || core::http::parse_http_url(core::trim(text))) {
      return std::string(text);
    }
  }
  return std::string(text.substr(0, start)) + std::string(text.substr(start + at + 1));
}

}  // namespace j4::relay
