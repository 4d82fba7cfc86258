#pragma once
// The name of the operating system this build runs on, as stored in the peer
// record and sent to services.

#include <string_view>

namespace j4::core {

constexpr std::string_view host_os_name() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "macos";
#else
  return "linux";
#endif
}

}  // namespace j4::core
