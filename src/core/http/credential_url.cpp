/*
 * Allows a credential URL only when both a byte-for-byte prefix test and a full parse agree on the
 * scheme and, for plain HTTP, the loopback host.
 */
#include "core/http/credential_url.hpp"

#include "core/http/http_url.hpp"

namespace j4::core::http {

bool may_send_credential_to(std::string_view url) {
  constexpr std::string_view kTls = "https://";
  constexpr std::string_view kLoopback = "http://127.0.0.1:";
  const bool tls = url.starts_with(kTls);
  const bool loopback = url.starts_with(kLoopback) && url.size() > kLoopback.size() &&
                        url[kLoopback.size()] >= '0' && url[kLoopback.size()] <= '9';
  if (!tls && !loopback) return false;
  // The prefix alone is not enough: the parse must succeed, and its scheme and host must agree
  // with what the prefix claimed.
  const auto parsed = parse_http_url(url);
  if (!parsed) return false;
  if (tls) return parsed->scheme == "https";
  return parsed->scheme == "http" && parsed->host == "127.0.0.1";
}

}  // namespace j4::core::http
