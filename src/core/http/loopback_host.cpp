#include "core/http/loopback_host.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

namespace j4::core::http {

bool is_loopback_host(std::string_view host) {
  // A name may end in the root's dot.
  const std::string_view name = host.ends_with('.') ? host.substr(0, host.size() - 1) : host;
  if (name == "localhost" || name.ends_with(".localhost")) return true;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    const std::string literal(host.substr(1, host.size() - 2));
    in6_addr v6{};
    if (::inet_pton(AF_INET6, literal.c_str(), &v6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  const std::string literal(host);
  in_addr v4{};
  if (::inet_pton(AF_INET, literal.c_str(), &v4) != 1) return false;
  return (ntohl(v4.s_addr) >> 24) == 127;
}

}  // namespace j4::core::http
