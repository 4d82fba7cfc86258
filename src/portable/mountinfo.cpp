/*
 * Parses the mountinfo text into MountEntry records. It splits the text into lines at newlines and
 * each line into fields at single blanks, then finds the "-" separator after the six fixed fields.
 * It parses the "major:minor" device and decodes octal escapes in the root, mount point, type and
 * source. Any line that fails a check is dropped without stopping the parse.
 */
#include "portable/mountinfo.hpp"

#include <charconv>

namespace j4::portable {
namespace {

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// Empty fields between consecutive blanks are dropped, so "a  b" gives two fields; tabs do not
// separate fields.
std::vector<std::string_view> split_blanks(std::string_view line) {
  std::vector<std::string_view> fields;
  while (!line.empty()) {
    const auto blank = line.find(' ');
    const std::string_view field = line.substr(0, blank);
    if (!field.empty()) fields.push_back(field);
    if (blank == std::string_view::npos) break;
    line.remove_prefix(blank + 1);
  }
  return fields;
}

// Rejects empty text, a sign, trailing characters and values beyond 32 bits; for example,
// "99999999999" is out of range.
std::optional<std::uint32_t> parse_number(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<MountEntry> parse_line(std::string_view line) {
  const std::vector<std::string_view> fields = split_blanks(line);
  // Six fixed fields, then optional ones up to "-", then three more.
  std::size_t separator = 6;
  while (separator < fields.size() && fields[separator] != "-") ++separator;
  // The search starts at index 6, so the fixed fields are never taken for the separator; with no
  // "-", separator ends at fields.size() and the check fails. For example, "36 35 8:17 / /m rw -
  // vfat" has 8 fields and needs 9.
  if (fields.size() < 6 || separator + 3 > fields.size()) return std::nullopt;

  const auto device = parse_device_number(fields[2]);
  if (!device) return std::nullopt;

  MountEntry entry;
  entry.major = device->major;
  entry.minor = device->minor;
  entry.root = decode_mount_escapes(fields[3]);
  entry.mount_point = decode_mount_escapes(fields[4]);
  // The field after the separator is the type and the next is the source; the super options after
  // them are not kept.
  entry.fs_type = decode_mount_escapes(fields[separator + 1]);
  entry.source = decode_mount_escapes(fields[separator + 2]);
  return entry;
}

}  // namespace

std::optional<DeviceNumber> parse_device_number(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto major = parse_number(text.substr(0, colon));
  const auto minor = parse_number(text.substr(colon + 1));
  if (!major || !minor) return std::nullopt;
  return DeviceNumber{*major, *minor};
}

std::string decode_mount_escapes(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // The kernel escapes one byte as three octal digits, so at most \377.
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        is_octal(field[i + 2]) && is_octal(field[i + 3])) {
      const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      out.push_back(static_cast<char>(value));
      // This skips the three digits; the loop's ++i then moves past the last one.
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
  std::vector<MountEntry> entries;
  while (!text.empty()) {
    const auto end = text.find('\n');
    // substr with npos takes the rest of the text, so a last line without a newline is still
    // parsed.
    if (auto entry = parse_line(text.substr(0, end))) entries.push_back(std::move(*entry));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return entries;
}

}  // namespace j4::portable
