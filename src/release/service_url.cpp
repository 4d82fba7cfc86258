/*
 * Picks the starting address for a pairing form: the typed text, or the service default when the
 * text is blank.
 */
#include "release/service_url.hpp"

#include "core/util/text.hpp"

namespace j4::release {

std::string default_service_url(std::string_view text, release::Service service) {
  if (core::is_blank(text)) return release::service_api_base(service);
  return std::string(text);
}

}  // namespace j4::release
