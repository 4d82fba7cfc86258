/*
 * Implements RowReader's readers. Each one calls the Statement column reader of the same name and
 * passes the Result through take, which keeps only the first error.
 */
#include "core/store/row_reader.hpp"

namespace j4::core::store {

template <typename T>
T RowReader::take(Result<T> result) {
  if (result) return std::move(*result);
  if (!error_) error_ = std::move(result.error());
  // A default value lets the caller go on filling the record; finish discards the record later
  // when an error was kept.
  return T{};
}

std::string RowReader::text(int index) { return take(statement_.column_text(index)); }

std::optional<std::string> RowReader::optional_text(int index) {
  return take(statement_.column_optional_text(index));
}

std::int64_t RowReader::int64(int index) { return take(statement_.column_int64(index)); }

bool RowReader::flag(int index) { return take(statement_.column_flag(index)); }

std::optional<double> RowReader::optional_double(int index) {
  return take(statement_.column_optional_double(index));
}

}  // namespace j4::core::store
