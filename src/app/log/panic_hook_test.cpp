/*
 * Checks that a panic on a worker thread, from a failed J4_CHECK or an uncaught exception, leaves
 * exactly one line in desktop.log: a timestamp, then "ERROR panic_at" and the location, with
 * nothing of the exception's message. Each case runs in a death-test child that installs the
 * desktop logger and the panic hook, then joins a thread that panics. Because the child re-runs
 * the test body from the start, the log folder comes from the parent through an environment
 * variable, and the parent reads the file once the child has died.
 */
#include "app/log/panic_hook.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "app/log/desktop_logger.hpp"
#include "app/log/log_test_files.hpp"

namespace j4::app {
namespace {

constexpr const char* kDirVariable = "J4_PANIC_TEST_LOG_DIR";

// The death-test child runs the test body again from the start; the directory
// travels to it through the environment.
std::filesystem::path shared_log_dir(const testing::TempDir& fresh) {
  // In the child the variable is already set, so it reuses the parent's folder. The parent sets
  // it, overwriting any old value, and TearDown clears it so the next case gets a fresh folder.
  if (const char* dir = std::getenv(kDirVariable)) return dir;
  ::setenv(kDirVariable, fresh.path().c_str(), 1);
  return fresh.path();
}

// In the child: the desktop logger writing to `dir`, and the panic hook.
void install_logging(const std::filesystem::path& dir) {
  log::set_logger(new DesktopLogger(parse_log_filter("off").filter, false, LogFileSink::open(dir),
                                    stderr_console_writer()));
  install_panic_hook();
}

// This is the line just below, where J4_CHECK sits, so the expected location of the CheckedFailure
// case can be built as file:line.
const int kCheckLine = __LINE__ + 1;
void failing_check(bool ok) { J4_CHECK(ok); }

void throwing_worker() { throw std::runtime_error("secret detail"); }

struct PanicCase {
  const char* name;
  void (*worker)();
  std::string location;  // expected after "panic_at "
  const char* stderr_pattern;
};

void PrintTo(const PanicCase& c, std::ostream* os) { *os << c.name; }

class PanicHookTest : public ::testing::TestWithParam<PanicCase> {
 protected:
  // The threadsafe style re-executes the test binary, which is why shared_log_dir is needed.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  void TearDown() override { ::unsetenv(kDirVariable); }
};

TEST_P(PanicHookTest, APanicOnAWorkerThreadLogsOneLineWithItsLocation) {
  testing::TempDir fresh;
  const auto dir = shared_log_dir(fresh);
  const PanicCase& c = GetParam();
  EXPECT_DEATH(
      {
        install_logging(dir);
        std::thread(c.worker).join();
      },
      c.stderr_pattern);

  auto file = testing::read_file(dir / "desktop.log");
  ASSERT_TRUE(file);
  auto space = file->find(' ');
  ASSERT_NE(space, std::string::npos);
  // The first field must read as epoch seconds above a recent bound, not zero or a small counter.
  EXPECT_GT(std::stoll(file->substr(0, space)), 1'600'000'000);
  EXPECT_EQ(file->substr(space), " ERROR panic_at " + c.location + "\n");
  // The exception's text, "secret detail", must never reach the file.
  EXPECT_EQ(file->find("secret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Panics, PanicHookTest,
    ::testing::Values(PanicCase{"CheckedFailure", [] { failing_check(false); },
                                std::string(__FILE__) + ":" + std::to_string(kCheckLine),
                                "panicked at .*panic_hook_test.cpp:[0-9]+: check failed: ok"},
                      PanicCase{"UncaughtException", throwing_worker, "unknown:0",
                                "runtime_error"}),
    [](const ::testing::TestParamInfo<PanicCase>& info) { return std::string(info.param.name); });

TEST(PanicHook, DoesNothingBeforeTheCheckFails) {
  failing_check(true);
  // panic_event joins file and line as "panic_at file:line", and a passing check does not end the
  // process.
  EXPECT_EQ(panic_event("src/app/main.cpp", 42), "panic_at src/app/main.cpp:42");
}

}  // namespace
}  // namespace j4::app
