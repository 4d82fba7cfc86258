#include "core/http/resend_rules.hpp"

#include <array>

namespace j4::core::http {

bool may_resend(std::string_view method) {
  static constexpr std::array<std::string_view, 6> kIdempotent = {"GET",   "HEAD", "OPTIONS",
                                                                  "TRACE", "PUT",  "DELETE"};
  for (std::string_view idempotent : kIdempotent) {
    if (method == idempotent) return true;
  }
  return false;
}

std::string refused_resend_detail(std::string_view recorded) {
  if (recorded.empty()) return "Empty reply from server";
  return std::string(recorded);
}

}  // namespace j4::core::http
