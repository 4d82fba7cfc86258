/*
 * Lists a binary's exported dynamic symbols. It runs nm -D --defined-only in a scratch folder,
 * parses the output line by line, and keeps each name with the prefix, stripped of any version
 * suffix.
 */
#include "testing/exported_symbols.hpp"

#include <sstream>

#include "testing/child_process.hpp"
#include "testing/temp_dir.hpp"

namespace j4::testing {

std::optional<std::vector<std::string>> exported_symbols(const std::filesystem::path& path,
                                                         std::string_view prefix) {
  TempDir scratch;
  const RunResult listed = run_to_end({"nm", "-D", "--defined-only", path.string()},
                                      inherited_environment(), scratch.path());
  if (listed.exit_code != 0) return std::nullopt;
  std::vector<std::string> names;
  std::istringstream lines(listed.out);
  // "<address> <type> <name>[@[@]<version>]"
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string address, type, name;
    // Lines with fewer than three fields are skipped.
    if (!(fields >> address >> type >> name)) continue;
    // find gives npos when there is no '@', and substr(0, npos) keeps the whole name;
    // "gnutls_init@@GNUTLS_3_4" becomes "gnutls_init".
    if (name.starts_with(prefix)) names.push_back(name.substr(0, name.find('@')));
  }
  return names;
}

}  // namespace j4::testing
