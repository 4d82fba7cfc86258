#pragma once
// The media link's current status text, shared between the link thread, which
// replaces it, and the worker, which copies it into its events.

#include <memory>
#include <string>

#include "portable/locked_value.hpp"

namespace j4::portable {

using LinkStatus = LockedValue<std::string>;
using SharedLinkStatus = std::shared_ptr<LinkStatus>;

}  // namespace j4::portable
