/*
 * Parses version texts and decides whether a published version is newer than the running build.
 * parse_build_version splits off a numeric build after "+preview", and parse_version_core reads
 * the three-part core. is_newer_version compares the cores first and uses the build numbers only
 * to break a tie.
 */
#include "release/build_version.hpp"

#include <charconv>

#include "core/util/text.hpp"
#include "release/release_identity.hpp"

namespace j4::release {
namespace {

constexpr std::string_view kBuildSuffix = "+preview";

// Digits only with at most one leading "+"; refuses empty text and overflow.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
  // Only one "+" is dropped, so "++1" fails the digit check below.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  // The digit loop has already ruled out signs and other characters, so from_chars fails here only
  // on overflow. For example, 18446744073709551616 is one past the largest 64-bit value.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<BuildVersion> parse_build_version(std::string_view text) {
  text = core::trim(text);
  if (text.empty()) return std::nullopt;
  // The first "+preview" splits the text. "2.0.0+rc.1+preview7" keeps "2.0.0+rc.1" as the core and
  // 7 as the build. A bad tail, such as nothing at all after "+preview", rejects the whole text.
  if (auto at = text.find(kBuildSuffix); at != std::string_view::npos) {
    auto build = parse_u64(text.substr(at + kBuildSuffix.size()));
    if (!build) return std::nullopt;
    return BuildVersion{std::string(text.substr(0, at)), build};
  }
  // Without "+preview", everything from the first "+" is dropped: "1.0.0+beta" gives the core
  // "1.0.0", and "+1.2.3" gives an empty core.
  return BuildVersion{std::string(text.substr(0, text.find('+'))), std::nullopt};
}

std::optional<VersionCore> parse_version_core(std::string_view text) {
  std::uint64_t parts[3];
  std::size_t count = 0;
  while (true) {
    auto dot = text.find('.');
    // Checked before parsing, so a fourth part fails even when it is numeric.
    if (count == 3) return std::nullopt;
    auto part = parse_u64(text.substr(0, dot));
    if (!part) return std::nullopt;
    parts[count++] = *part;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (count != 3) return std::nullopt;
  return VersionCore{parts[0], parts[1], parts[2]};
}

bool is_newer_version(std::string_view published, std::string_view running) {
  auto mine = parse_build_version(running);
  auto theirs = parse_build_version(published);
  if (!mine || !theirs) return false;
  auto mine_core = parse_version_core(mine->core);
  auto theirs_core = parse_version_core(theirs->core);
  if (!mine_core || !theirs_core) return false;
  if (*mine_core != *theirs_core) return *mine_core < *theirs_core;
  // With equal cores, only two present build numbers can order the releases; a missing build on
  // either side means not newer.
  return mine->build && theirs->build && *mine->build < *theirs->build;
}

bool is_newer_version(std::string_view published) {
  return is_newer_version(published, release_identity().build_version);
}

}  // namespace j4::release
