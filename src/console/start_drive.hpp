#pragma once
// The removable drive that the console was started from, found from its
// configuration path.

#include <filesystem>

#include "core/util/error.hpp"
#include "portable/removable_drive.hpp"

namespace j4::console {

// The listed removable drive whose root holds `config_path` (compared
// component by component, "/" alone separating them) and whose device is the
// one the file lies on (its folder's, while the file is missing). Linux
// mounts nest, so a drive whose root is only a leading part of the path may
// be the outer of two mounts: the device decides, and of two that match
// both ways the deeper root. Error "usb_required" when none is.
core::Result<portable::RemovableDrive> find_start_drive(const std::filesystem::path& config_path,
                                                        const portable::DriveSource& drives);

}  // namespace j4::console
