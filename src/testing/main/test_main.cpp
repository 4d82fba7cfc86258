// The main of every test program. Besides running the tests it checks that a
// test file declared single-threaded starts no thread: the race-checked build
// (the tsan preset) leaves such files out, so a thread they start would go
// unchecked. The build passes the files' names in J4_SINGLE_THREADED_TESTS
// (comma-separated base names).

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

namespace {

std::atomic<unsigned long> threads_started{0};

using PthreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

std::set<std::string> single_threaded_files() {
  std::set<std::string> files;
  const char* list = std::getenv("J4_SINGLE_THREADED_TESTS");
  std::istringstream in(list != nullptr ? list : "");
  for (std::string name; std::getline(in, name, ',');) {
    if (!name.empty()) files.insert(name);
  }
  return files;
}

class SingleThreadedFileCheck : public ::testing::EmptyTestEventListener {
 public:
  explicit SingleThreadedFileCheck(std::set<std::string> files) : files_(std::move(files)) {}

  void OnTestStart(const ::testing::TestInfo&) override { before_ = threads_started.load(); }

  void OnTestEnd(const ::testing::TestInfo& test) override {
    const std::string file = std::filesystem::path(test.file()).filename().string();
    if (files_.count(file) == 0 || threads_started.load() == before_) return;
    // A failure reported here belongs to the test that just ended.
    ADD_FAILURE_AT(test.file(), test.line())
        << test.test_suite_name() << "." << test.name() << " starts a thread, but " << file
        << " is listed in SINGLE_THREADED_TESTS: take it off that list in its folder's "
           "CMakeLists.txt so that the race checks run it";
  }

 private:
  std::set<std::string> files_;
  unsigned long before_ = 0;
};

}  // namespace

// Every thread of the process starts here, whoever asks (std::thread, GLib,
// libcurl): the program's own definition comes before the C library's, and
// the sanitizers' interceptors, in the dynamic linker's search order.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
  static const auto next = reinterpret_cast<PthreadCreate>(::dlsym(RTLD_NEXT, "pthread_create"));
  threads_started.fetch_add(1);
  return next(thread, attr, start, arg);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  auto files = single_threaded_files();
  if (!files.empty()) {
    ::testing::UnitTest::GetInstance()->listeners().Append(
        new SingleThreadedFileCheck(std::move(files)));
  }
  return RUN_ALL_TESTS();
}
