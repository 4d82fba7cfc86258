// The log filter setting: parsing never fails and always leaves a directive;
// whether a record passes is monotonic in its level (what passes at one level
// passes at every more severe one) and does not depend on white space around
// the directives.

#include "app/log/log_filter.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.hpp"

namespace {

namespace log = j4::log;

constexpr log::Level kLevels[] = {log::Level::Error, log::Level::Warn, log::Level::Info,
                                  log::Level::Debug, log::Level::Trace};

// The setting with a space after each comma of the directive list.
std::string spaced(std::string_view setting) {
  std::string out;
  const auto slash = setting.find('/');
  const auto list = setting.substr(0, slash);
  for (char c : list) {
    out += c;
    if (c == ',') out += ' ';
  }
  if (slash != std::string_view::npos) out += setting.substr(slash);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string target = input.ConsumeRandomLengthString(40);
  const std::string message = input.ConsumeRandomLengthString(200);
  const std::string setting = input.ConsumeRemainingBytesAsString();

  const auto parsed = j4::app::parse_log_filter(setting);
  const auto& filter = parsed.filter;
  FUZZ_CHECK(!filter.directives().empty());
  const auto other = j4::app::parse_log_filter(spaced(setting));

  bool passed_before = true;
  for (log::Level level : kLevels) {
    const bool passes = filter.passes(level, target, message);
    FUZZ_CHECK(passed_before || !passes);
    passed_before = passes;
    FUZZ_CHECK(other.filter.passes(level, target, message) == passes);
  }
  return 0;
}
