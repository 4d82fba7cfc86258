/*
 * Scans a udev record one line at a time for the first "E:" entry whose name equals the key
 * exactly.
 */
#include "portable/udev_data.hpp"

namespace j4::portable {

std::optional<std::string> udev_property(std::string_view record, std::string_view key) {
  while (!record.empty()) {
    const auto end = record.find('\n');
    std::string_view line = record.substr(0, end);
    if (line.starts_with("E:")) {
      line.remove_prefix(2);
      // The '=' check stops a prefix from matching: the key ID_FS does not match
      // "E:ID_FS_UUID=...". The size test keeps line[key.size()] in range.
      if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
        return std::string(line.substr(key.size() + 1));
      }
    }
    if (end == std::string_view::npos) break;
    record.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace j4::portable
