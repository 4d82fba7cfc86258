#pragma once
// Version texts: the build version of this program and published versions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace j4::release {

struct BuildVersion {
  std::string core;                    // the text before the build suffix
  std::optional<std::uint64_t> build;  // the number after "+preview", if any
  friend bool operator==(const BuildVersion&, const BuildVersion&) = default;
};

struct VersionCore {
  std::uint64_t major = 0, minor = 0, patch = 0;
  friend auto operator<=>(const VersionCore&, const VersionCore&) = default;
};

// Parses "<core>[+preview<build>]" after trimming Unicode white space; nothing
// when the text is blank or the build number is not an unsigned 64-bit decimal.
// A "+" suffix other than "+preview" is ignored.
std::optional<BuildVersion> parse_build_version(std::string_view text);

// Parses "major.minor.patch", each an unsigned 64-bit decimal with at most one
// leading "+"; nothing otherwise.
std::optional<VersionCore> parse_version_core(std::string_view text);

// True when `published` names a newer release than `running` (by default this
// program's build version); false whenever either text does not parse.
bool is_newer_version(std::string_view published, std::string_view running);
bool is_newer_version(std::string_view published);

}  // namespace j4::release
