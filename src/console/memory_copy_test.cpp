/*
 * Tests the memory copy against a kernel played by PlayedKernel. Memory files are really made
 * unless the played refusal says otherwise, while fexecve only records the sealed file's size,
 * seals and environment and then fails, so the test process is never replaced. One test runs
 * create_executable_memfd against kernels that know MFD_EXEC, that lack it, that forbid executable
 * files, or that run out of files. The other tests check what rerun_from_memory_copy reports.
 */
#include "console/memory_copy.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace j4::console {
namespace {

constexpr unsigned int kCopyFlags = MFD_CLOEXEC | MFD_ALLOW_SEALING;

// A kernel as a test plays it: memfd_create is recorded and either refused
// with `refusal(flags)` as errno, or made for real; fexecve is recorded and
// refused with EACCES, as for a memory file that may not be executed.
struct PlayedKernel {
  // Zero means no refusal, so by default every memfd_create succeeds for real.
  std::function<int(unsigned int flags)> refusal = [](unsigned int) { return 0; };
  // Records each flags value asked for, in order, to compare with a case's expected asks.
  std::vector<unsigned int> memfd_flags;
  struct Exec {
    // Stays -1 where fstat fails.
    off_t size = -1;
    int seals = 0;
    std::vector<std::string> env;
  };
  std::optional<Exec> executed;

  MemoryCopyCalls calls() {
    return {[this](const char* name, unsigned int flags) {
              memfd_flags.push_back(flags);
              // The played errno is set before returning -1, since create_executable_memfd reads
              // errno after the call.
              if (const int error = refusal(flags); error != 0) {
                errno = error;
                return -1;
              }
              return ::memfd_create(name, flags);
            },
            [this](int fd, char* const[], char* const envp[]) {
              Exec exec;
              struct stat status {};
              if (::fstat(fd, &status) == 0) exec.size = status.st_size;
              // Read inside the call, while the memory file is still open.
              exec.seals = ::fcntl(fd, F_GET_SEALS);
              for (char* const* entry = envp; *entry != nullptr; ++entry)
                exec.env.emplace_back(*entry);
              executed = std::move(exec);
              // EACCES makes the reported text end in "Permission denied".
              errno = EACCES;
              return -1;
            }};
  }
};

TEST(ExecutableMemfd, AsksForExecutionAndAgainWithoutWhereTheKernelDoesNotKnowTheFlag) {
  struct Case {
    const char* kernel;
    std::function<int(unsigned int)> refusal;
    std::vector<unsigned int> asked;
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {"since 6.3", [](unsigned int) { return 0; }, {kCopyFlags | MFD_EXEC}, std::nullopt},
      {"before 6.3",
       [](unsigned int flags) { return (flags & MFD_EXEC) != 0 ? EINVAL : 0; },
       {kCopyFlags | MFD_EXEC, kCopyFlags},
       std::nullopt},
      // vm.memfd_noexec = 2: no executable memory file at all.
      {"refusing executable memory files",
       [](unsigned int flags) { return (flags & MFD_EXEC) != 0 ? EACCES : 0; },
       {kCopyFlags | MFD_EXEC},
       "creating the memory copy: Permission denied"},
      {"out of files",
       [](unsigned int) { return EMFILE; },
       {kCopyFlags | MFD_EXEC},
       "creating the memory copy: Too many open files"},
  };
  for (const Case& c : cases) {
    // A fresh kernel for each case, so recorded asks do not carry over from one case to the next.
    PlayedKernel kernel;
    kernel.refusal = c.refusal;
    const auto made = create_executable_memfd("J4 Console", kernel.calls());
    EXPECT_EQ(kernel.memfd_flags, c.asked) << c.kernel;
    if (c.failure) {
      ASSERT_FALSE(made) << c.kernel;
      EXPECT_EQ(made.error().display(), *c.failure) << c.kernel;
    } else {
      ASSERT_TRUE(made) << c.kernel << ": " << made.error().display();
      EXPECT_TRUE(made->valid()) << c.kernel;
    }
  }
}

// A copy that cannot be run is reported, and what would have run was the
// whole program, sealed, told where it was started from.
TEST(MemoryCopy, ACopyThatCannotRunIsReported) {
  PlayedKernel kernel;
  char program[] = "j4-console";
  char* argv[] = {program, nullptr};
  // The test binary runs from its file, not from a memory copy; otherwise this call would return
  // success at once.
  const core::Status ran = rerun_from_memory_copy(argv, kernel.calls());
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().display(), "running the memory copy: Permission denied");

  ASSERT_TRUE(kernel.executed);
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  // An equal size shows that copy_all copied the whole executable.
  EXPECT_EQ(kernel.executed->size, static_cast<off_t>(std::filesystem::file_size(self)));
  const int seals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
  EXPECT_EQ(kernel.executed->seals & seals, seals);
  const std::string marker = std::string(kStartedAsVariable) + "=" + self.string();
  // Exactly one marker, naming the test binary's own path.
  EXPECT_EQ(std::count(kernel.executed->env.begin(), kernel.executed->env.end(), marker), 1);
}

TEST(MemoryCopy, AMemoryFileThatCannotBeMadeIsReportedAndNothingRuns) {
  PlayedKernel kernel;
  // ENOMEM on the first ask is not EINVAL, so there is no second ask and fexecve is never reached.
  kernel.refusal = [](unsigned int) { return ENOMEM; };
  char program[] = "j4-console";
  char* argv[] = {program, nullptr};
  const core::Status ran = rerun_from_memory_copy(argv, kernel.calls());
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().display(), "creating the memory copy: Cannot allocate memory");
  EXPECT_FALSE(kernel.executed);
}

}  // namespace
}  // namespace j4::console
