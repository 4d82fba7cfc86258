#include "host/access_code.hpp"

#include <fmt/format.h>

#include <array>

#include "core/util/crypto.hpp"

namespace j4::host {
namespace {

// About 2.2% of draws are discarded; 64 in a row happen by chance with a
// probability far below 1e-100, so a source that does that is broken.
constexpr int kMaxDraws = 64;

}  // namespace

core::Result<std::string> generate_access_code(const RandomFill& fill) {
  for (int draw = 0; draw < kMaxDraws; ++draw) {
    std::array<std::uint8_t, 4> bytes{};
    const core::Status filled = fill ? fill(bytes) : core::fill_random(bytes);
    if (!filled) return core::fail_code("random_unavailable");
    const std::uint32_t value =
        static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
        static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    if (value >= kAccessCodeDrawLimit) continue;
    return fmt::format("{:08}", value % 100'000'000U);
  }
  return core::fail_code("random_unavailable");
}

}  // namespace j4::host
