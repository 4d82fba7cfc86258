#pragma once
// Helpers shared by the store's tests.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "core/store/connection.hpp"
#include "core/store/local_store.hpp"

namespace j4::core::store::testing {

// A fresh directory under the system temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "j4-store-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs a query expected to give one row and returns its first column as text
// (empty when the row has no text there); fails the test on an error.
inline std::string query_text(Connection& connection, const std::string& sql) {
  auto query = connection.prepare(sql);
  if (!query) {
    ADD_FAILURE() << sql << ": " << query.error().display();
    return {};
  }
  auto row = query->step();
  if (!row || !*row) {
    ADD_FAILURE() << sql << ": no row";
    return {};
  }
  return query->column_text(0).value_or("");
}

// Runs a batch that must succeed.
inline void must_exec(Connection& connection, const std::string& sql) {
  auto done = connection.exec(sql);
  ASSERT_TRUE(done) << sql << ": " << done.error().display();
}

// A test with a freshly opened, fully migrated store in its own directory.
class StoreTest : public ::testing::Test {
 protected:
  StoreTest() : store_(open_local_store(dir_.path() / "notifications.sqlite3").value()) {}

  Connection& db() { return store_.connection(); }
  // The number of rows of `table`.
  std::string count(const std::string& table) {
    return query_text(db(), "SELECT CAST(count(*) AS TEXT) FROM " + table);
  }

  TempDir dir_;
  LocalStore store_;
};

}  // namespace j4::core::store::testing
