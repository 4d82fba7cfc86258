#pragma once
// Strict parsing of the addresses the HTTP client accepts: absolute http or
// https URLs with a host, parsed with libcurl's URL parser.

#include <expected>
#include <string>
#include <string_view>

namespace j4::core::http {

struct HttpUrl {
  std::string url;     // as libcurl normalises it; what the client requests
  std::string scheme;  // "http" or "https"
  std::string host;    // lower-case; an IPv6 address keeps its brackets
  int port = 0;        // the explicit port, else the scheme's default

  // "scheme://host:port": two URLs of one origin share credentials.
  std::string origin() const;
};

// Parses an absolute http(s) URL. Refuses white space and control characters,
// a scheme other than http or https, a missing host (also "http:///path"), and a
// port outside 1..65535. The error text says why, without repeating the URL
// (it may carry credentials).
std::expected<HttpUrl, std::string> parse_http_url(std::string_view text);

}  // namespace j4::core::http
