/*
 * Turns the text of /proc/stat, /proc/cpuinfo and /proc/meminfo into values: per-processor times
 * in milliseconds, the first CPU model name, and available memory in bytes. Each parser walks the
 * text with for_each_line. Decimal fields are pulled out with next_number, which shortens the view
 * it is given in place. Both scalings guard against overflow: tick conversion saturates, and a
 * kibibyte count too large to turn into bytes is dropped.
 */
#include "relay/proc_files.hpp"

#include <charconv>
#include <limits>

#include "core/util/text.hpp"

namespace j4::relay {
namespace {

// Calls `fn` with each line (without its line feed).
template <typename Fn>
void for_each_line(std::string_view text, Fn&& fn) {
  // A final line feed yields no empty last line, because the view is then empty and the loop
  // stops; a blank line in the middle is still passed to fn as an empty view.
  while (!text.empty()) {
    const auto nl = text.find('\n');
    fn(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

// Skips spaces and tabs, parses an unsigned decimal and advances text past its digits. It returns
// nullopt when no digits follow, when a sign comes first, or when the value exceeds uint64
// (from_chars reports out of range); the leading blanks may already be consumed by then.
std::optional<std::uint64_t> next_number(std::string_view& text) {
  const auto start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return std::nullopt;
  text.remove_prefix(start);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

// Splits ticks into whole seconds and a remainder so that ticks are not multiplied by 1000 before
// dividing. For example, 12345 ticks at 100 per second give 123 whole seconds, so 123000 + 45 *
// 1000 / 100 = 123450 ms. A rate of zero or below falls back to 100.
std::uint64_t ticks_to_ms(std::uint64_t ticks, long ticks_per_second) {
  if (ticks_per_second <= 0) ticks_per_second = 100;
  const auto tps = static_cast<std::uint64_t>(ticks_per_second);
  const auto whole = ticks / tps;
  // When whole * 1000 would not fit in uint64, the result saturates at the maximum instead of
  // wrapping.
  if (whole > std::numeric_limits<std::uint64_t>::max() / 1000) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return whole * 1000 + (ticks % tps) * 1000 / tps;
}

}  // namespace

std::vector<CpuTimes> parse_proc_stat(std::string_view text, long ticks_per_second) {
  std::vector<CpuTimes> out;
  for_each_line(text, [&](std::string_view line) {
    // "cpu" alone is the sum of all processors; "cpu0", "cpu1", ... are the processors.
    if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9') return;
    auto rest = line.substr(3);
    // Skips the processor number up to the first blank; a line such as "cpu0" with nothing after
    // it is dropped.
    const auto space = rest.find_first_of(" \t");
    if (space == std::string_view::npos) return;
    rest.remove_prefix(space);
    // Exactly six fields are read and later fields are ignored; a line with fewer than six numbers
    // is dropped whole, with nothing pushed.
    std::uint64_t v[6];  // user nice system idle iowait irq
    for (auto& slot : v) {
      auto n = next_number(rest);
      if (!n) return;
      slot = *n;
    }
    // The fifth value stored is irq (v[5]); iowait (v[4]) is read only to reach it and is not
    // kept.
    out.push_back(CpuTimes{ticks_to_ms(v[0], ticks_per_second), ticks_to_ms(v[1], ticks_per_second),
                           ticks_to_ms(v[2], ticks_per_second), ticks_to_ms(v[3], ticks_per_second),
                           ticks_to_ms(v[5], ticks_per_second)});
  });
  return out;
}

std::optional<std::string> parse_cpu_model(std::string_view cpuinfo) {
  std::optional<std::string> model;
  for_each_line(cpuinfo, [&](std::string_view line) {
    // Only the first usable "model name" is taken; once model is set, later lines return at once.
    if (model || !line.starts_with("model name")) return;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    // When the value trims to nothing, model stays empty, so a later "model name" line can still
    // be used.
    model = core::trimmed_or_none(line.substr(colon + 1));
  });
  return model;
}

std::optional<std::uint64_t> parse_mem_available(std::string_view meminfo) {
  std::optional<std::uint64_t> bytes;
  for_each_line(meminfo, [&](std::string_view line) {
    if (bytes || !line.starts_with("MemAvailable:")) return;
    // 13 is the length of "MemAvailable:"; the trailing "kB" unit is left unread.
    auto rest = line.substr(13);
    const auto kib = next_number(rest);
    // An unreadable value or one whose byte count would overflow leaves bytes empty, so a later
    // MemAvailable line could still be read.
    if (!kib || *kib > std::numeric_limits<std::uint64_t>::max() / 1024) return;
    bytes = *kib * 1024;
  });
  return bytes;
}

}  // namespace j4::relay
