#pragma once
// A fresh directory for one test, removed with everything in it when the
// TempDir goes away.

#include <filesystem>
#include <string>
#include <string_view>

namespace j4::testing {

class TempDir {
 public:
  // Creates "<system temp dir>/<prefix>XXXXXX" (mkdtemp); aborts the test
  // program when that fails.
  explicit TempDir(std::string_view prefix = "j4-test-");
  ~TempDir();
  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / name (nothing is created).
  std::filesystem::path file(std::string_view name) const { return path_ / name; }
  // Writes `content` to path() / name, creating parent folders; returns the path.
  // Aborts the test program when the file cannot be written.
  std::filesystem::path write_file(std::string_view name, std::string_view content) const;

 private:
  void remove() noexcept;
  std::filesystem::path path_;
};

}  // namespace j4::testing
