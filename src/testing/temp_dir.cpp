/*
 * Creates a uniquely named directory with mkdtemp and deletes it recursively on destruction or
 * move-assignment; an empty path marks a TempDir that owns nothing.
 */
#include "testing/temp_dir.hpp"

#include <stdlib.h>

#include <fstream>
#include <system_error>

#include "testing/setup_failure.hpp"

namespace j4::testing {

TempDir::TempDir(std::string_view prefix) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / std::string(prefix)).string() + "XXXXXX";
  // mkdtemp replaces the six X's in place, so pattern must be a writable buffer.
  if (::mkdtemp(pattern.data()) == nullptr) setup_failed("creating a temporary directory");
  path_ = pattern;
}

TempDir::~TempDir() { remove(); }

// The moved-from path is cleared so its destructor removes nothing.
TempDir::TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

std::filesystem::path TempDir::write_file(std::string_view name, std::string_view content) const {
  const std::filesystem::path target = file(name);
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  // Checked after close so a failed flush also aborts; a failed create_directories shows up here
  // as a failed open.
  if (!out) setup_failed("writing a file in a temporary directory");
  return target;
}

void TempDir::remove() noexcept {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  path_.clear();
}

}  // namespace j4::testing
