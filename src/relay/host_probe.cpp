/*
 * Picks the host name from COMPUTERNAME, then HOSTNAME, then the kernel, taking a source only when
 * it is valid UTF-8.
 */
#include "relay/host_probe.hpp"

#include "core/util/text.hpp"

namespace j4::relay {

std::optional<std::string> hostname_from_env(std::optional<std::string_view> computername,
                                             std::optional<std::string_view> hostname,
                                             std::optional<std::string_view> kernel_hostname) {
  std::optional<std::string_view> value;
  if (computername && core::is_valid_utf8(*computername)) {
    value = computername;
  } else if (hostname && core::is_valid_utf8(*hostname)) {
    value = hostname;
  } else if (!computername && !hostname && kernel_hostname &&
             core::is_valid_utf8(*kernel_hostname)) {
    value = kernel_hostname;
  }
  if (!value) return std::nullopt;
  return core::trimmed_or_none(*value);
}

}  // namespace j4::relay
