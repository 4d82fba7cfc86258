#pragma once
// The diagnostics block, shown on both the Account and the System screens:
// where the logs are, a button that opens their folder and one that writes the
// diagnostics export.

#include <optional>

#include "core/util/env.hpp"
#include "core/util/open_external.hpp"

namespace j4::app {

// What the block works with, and the outcome of the latest export, which stays
// shown on both screens until the program ends.
struct DiagnosticsSection {
  core::EnvLookup env = core::process_env();  // where the data and logs directories are
  core::ExternalOpener open{};                // opens a folder; absent: opening fails
  std::optional<bool> export_succeeded{};
};

// Heading, note, the logs directory's path (when it can be determined), the
// open-folder button (its failure text shows below it in that frame only), the
// export button and the latest export's outcome.
void draw_diagnostics_section(DiagnosticsSection& section);

}  // namespace j4::app
