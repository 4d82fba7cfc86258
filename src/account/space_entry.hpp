#pragma once
// One Space this computer may be linked to.

#include <string>
#include <vector>

namespace j4::account {

struct SpaceEntry {
  std::string space_id{};  // the account API's "spaceId"; goes into the activation path
  std::string name{};      // shown in the Space choice; the peer's Space label
  friend bool operator==(const SpaceEntry&, const SpaceEntry&) = default;
};

using SpaceList = std::vector<SpaceEntry>;

}  // namespace j4::account
