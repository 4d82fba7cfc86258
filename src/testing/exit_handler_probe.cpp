/*
 * Arms and reads the exit-handler record. record_exit_handlers preloads the library named by
 * J4_EXIT_HANDLER_RECORDER and passes the record's path in J4_EXIT_HANDLER_RECORD;
 * exit_handler_record reads that file back after the run.
 */
#include "testing/exit_handler_probe.hpp"

#ifndef J4_EXIT_HANDLER_RECORDER
#error "J4_EXIT_HANDLER_RECORDER must name the built recording library"
#endif

namespace j4::testing {

void record_exit_handlers(Environment& env, const std::filesystem::path& record) {
  preload_library(env, J4_EXIT_HANDLER_RECORDER);
  env["J4_EXIT_HANDLER_RECORD"] = record.string();
  std::error_code ec;
  // A leftover record would make a run that ran no exit handler look as if it had; a failed
  // removal is ignored through ec.
  std::filesystem::remove(record, ec);  // one of an earlier run
}

std::optional<std::string> exit_handler_record(const std::filesystem::path& record) {
  // A missing file is what means no handler ran; an empty file means they ran with no other thread
  // alive.
  if (!std::filesystem::exists(record)) return std::nullopt;
  return file_text(record);
}

}  // namespace j4::testing
