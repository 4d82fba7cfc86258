#pragma once
// The address a pairing form starts from.

#include <string>
#include <string_view>

#include "release/release_identity.hpp"

namespace j4::release {

// `text` unchanged (untrimmed) when it holds anything besides white space;
// otherwise the service's default base address (service_api_base).
std::string default_service_url(std::string_view text, release::Service service);

}  // namespace j4::release
