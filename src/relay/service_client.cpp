/*
 * Builds request addresses by joining a base address with a path, and stores a trimmed base
 * together with a shared transport for the clients derived from it.
 */
#include "relay/service_client.hpp"

#include "core/util/text.hpp"
#include "relay/text_rules.hpp"

namespace j4::relay {

std::string join_base_url(std::string_view base, std::string_view path) {
  std::string url(trim_trailing_slashes(core::trim(base)));
  url += path;
  return url;
}

ServiceClient::ServiceClient(std::string_view base_url,
                             std::shared_ptr<const HttpTransport> transport)
    : base_url_(core::trim(base_url)), transport_(std::move(transport)) {}

}  // namespace j4::relay
