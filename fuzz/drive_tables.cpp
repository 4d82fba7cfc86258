// The kernel's and udev's tables that the drive list reads. Every mount read
// from a mountinfo text, written back as the kernel writes it (escapes
// included), reads as the same mount; a table reads as its lines read one by
// one. Mount escapes decode to at most as many bytes, and the kernel's
// escaping of any field decodes back to it. A device number that reads is
// read again from its plain decimal form. A udev property is the value of the
// record's first line that sets exactly that key.

#include <fmt/format.h>
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.hpp"
#include "portable/mountinfo.hpp"
#include "portable/udev_data.hpp"

namespace {

namespace portable = j4::portable;

// The kernel's escaping of a mountinfo field: blank, tab, newline and
// backslash as three octal digits.
std::string escape_field(std::string_view field) {
  std::string out;
  for (char c : field) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
      out += fmt::format("\\{:03o}", static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

std::string mount_line(const portable::MountEntry& entry) {
  return fmt::format("36 35 {}:{} {} {} rw,nosuid shared:1 - {} {} rw", entry.major, entry.minor,
                     escape_field(entry.root), escape_field(entry.mount_point),
                     escape_field(entry.fs_type), escape_field(entry.source));
}

void check_mountinfo(std::string_view text) {
  const std::vector<portable::MountEntry> entries = portable::parse_mountinfo(text);
  std::vector<portable::MountEntry> by_line;
  for (std::string_view rest = text; !rest.empty();) {
    const auto end = rest.find('\n');
    for (auto& entry : portable::parse_mountinfo(rest.substr(0, end))) {
      by_line.push_back(std::move(entry));
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  FUZZ_CHECK(entries == by_line);
  for (const portable::MountEntry& entry : entries) {
    FUZZ_CHECK(!entry.root.empty() && !entry.mount_point.empty());
    const auto again = portable::parse_mountinfo(mount_line(entry));
    FUZZ_CHECK(again.size() == 1 && again.front() == entry);
  }
}

void check_escapes(std::string_view field) {
  const std::string decoded = portable::decode_mount_escapes(field);
  FUZZ_CHECK(decoded.size() <= field.size());
  if (field.find('\\') == std::string_view::npos) FUZZ_CHECK(decoded == field);
  FUZZ_CHECK(portable::decode_mount_escapes(escape_field(field)) == field);
}

void check_device_number(std::string_view text) {
  const auto number = portable::parse_device_number(text);
  if (!number) return;
  FUZZ_CHECK(portable::parse_device_number(fmt::format("{}:{}", number->major, number->minor)) ==
             number);
}

void check_udev(std::string_view record, std::string_view key) {
  const auto value = portable::udev_property(record, key);
  // The first line that is "E:" + key + "=" + value.
  std::optional<std::string> first;
  const std::string prefix = "E:" + std::string(key) + "=";
  for (std::string_view rest = record; !first;) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (line.starts_with(prefix)) first = std::string(line.substr(prefix.size()));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  FUZZ_CHECK(value == first);
  if (value) FUZZ_CHECK(value->find('\n') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = j4::fuzz::as_text({data, size});
  check_mountinfo(text);
  check_escapes(text);
  check_device_number(text);
  FuzzedDataProvider input(data, size);
  const std::string key = input.ConsumeRandomLengthString(24);
  check_udev(input.ConsumeRemainingBytesAsString(), key);
  return 0;
}
