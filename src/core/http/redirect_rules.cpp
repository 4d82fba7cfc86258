#include "core/http/redirect_rules.hpp"

#include "core/http/request_headers.hpp"

namespace j4::core::http {

bool is_redirect_status(long status) { return status >= 300 && status <= 399; }

Hop next_hop(const Hop& current, long status, HttpUrl target) {
  Hop next{current.method, std::move(target), current.body, current.headers};
  const bool to_get = (status == 303 && current.method != "HEAD") ||
                      ((status == 301 || status == 302) && current.method == "POST");
  if (to_get) {
    next.method = "GET";
    next.body.reset();
    remove_header(next.headers, "Content-Type");
    remove_header(next.headers, "Content-Length");
  }
  return next;
}

std::vector<Header> headers_for_origin(const std::vector<Header>& headers, const HttpUrl& first,
                                       const HttpUrl& target) {
  if (first.origin() == target.origin()) return headers;
  return {};
}

}  // namespace j4::core::http
