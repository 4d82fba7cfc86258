#pragma once
// What a followed redirect changes in the request that follows it.

#include <optional>
#include <string>
#include <vector>

#include "core/http/http_client.hpp"
#include "core/http/http_url.hpp"

namespace j4::core::http {

// One request of a redirect chain.
struct Hop {
  std::string method;
  HttpUrl url;
  std::optional<std::string> body;
  // The caller's headers (client defaults merged with the request's own).
  std::vector<Header> headers;
};

// True for a 3xx status: the reply may redirect.
bool is_redirect_status(long status);

// The request that follows `current` after a redirect of `status` to `target`:
// 303 turns every method but HEAD into a body-less GET, as do 301 and 302 for a
// POST; 307 and 308 keep the method and the body. When the body is dropped, so
// are the caller's Content-Type and Content-Length headers.
Hop next_hop(const Hop& current, long status, HttpUrl target);

// The caller's headers go only to the origin the call started at; any other
// origin gets none of them.
std::vector<Header> headers_for_origin(const std::vector<Header>& headers, const HttpUrl& first,
                                       const HttpUrl& target);

}  // namespace j4::core::http
