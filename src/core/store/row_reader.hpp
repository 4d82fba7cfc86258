#pragma once
// Reads the columns of a statement's current row into a record, keeping the
// first error so that a record can be read field by field and checked once.

#include <cstdint>
#include <optional>
#include <string>

#include "core/store/statement.hpp"
#include "core/util/error.hpp"

namespace j4::core::store {

class RowReader {
 public:
  explicit RowReader(const Statement& statement) : statement_(statement) {}

  // Each reader follows the Statement column reader of the same name; on a
  // failure it gives an empty value and keeps the error if it is the first.
  std::string text(int index);
  std::optional<std::string> optional_text(int index);
  std::int64_t int64(int index);
  bool flag(int index);
  std::optional<double> optional_double(int index);

  // The first error met, if any.
  const std::optional<Error>& error() const { return error_; }

  // `record` when every read succeeded, else the first error.
  template <typename T>
  Result<T> finish(T record) {
    if (error_) return std::unexpected(*error_);
    return record;
  }

 private:
  template <typename T>
  T take(Result<T> result);

  const Statement& statement_;
  std::optional<Error> error_;
};

}  // namespace j4::core::store
