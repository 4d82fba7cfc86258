#pragma once
// The platform text and the health object that heartbeats carry.

#include <optional>
#include <string>
#include <string_view>

#include "relay/host_probe.hpp"
#include "relay/relay_protocol.hpp"

namespace j4::relay {

// "<os_type> <os_release> (<platform>)", or "<os_type> (<platform>)" without a
// release; followed by " — " and the machine name when it is not blank.
std::string platform_text(const HostProbe& probe, std::optional<std::string_view> machine_name);

// The host's health. The CPU percentage is the given one when finite, else the
// one-minute load per processor; clamped to 0..100 and rounded half away from
// zero. Memory and uptime are reported when the probe knows them.
BridgeHealth build_health(const HostProbe& probe, std::optional<double> cpu_percent);

}  // namespace j4::relay
