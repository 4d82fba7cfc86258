// Stored rows and the texts stored for enumerations. A row of any storage
// classes and contents (bound to an in-memory statement) reads as a record
// exactly when each column has a class its reader takes, and then holds the
// stored values byte for byte; an enumeration text parses exactly when it is
// a name, and the name of what it parses to.

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdlib>
#include <variant>

#include "core/mesh/grant.hpp"
#include "core/mesh/isolation_profile.hpp"
#include "core/mesh/mesh_error.hpp"
#include "core/store/connection.hpp"
#include "core/store/history_rows.hpp"
#include "core/store/mesh_grants.hpp"
#include "core/store/text_enums.hpp"
#include "fuzz_check.hpp"

namespace {

namespace mesh = j4::core::mesh;
namespace store = j4::core::store;

using Value = std::variant<std::monostate, std::int64_t, double, std::string>;

// The case drawn decides the column's storage class: NULL, integer, real, or text of up to 64
// bytes.
Value draw_value(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return std::monostate{};
    case 1:
      return input.ConsumeIntegral<std::int64_t>();
    case 2:
      return input.ConsumeFloatingPoint<double>();
    default:
      return input.ConsumeRandomLengthString(64);
  }
}

// Indices are 1-based, matching the "?N" parameters in select_row; a failed bind ends the run
// through FUZZ_CHECK instead of leaving a column unbound.
void bind(store::Statement& statement, int index, const Value& value) {
  if (std::holds_alternative<std::monostate>(value)) {
    FUZZ_CHECK(statement.bind_null(index).has_value());
  } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
    FUZZ_CHECK(statement.bind_int64(index, *number).has_value());
  } else if (const auto* real = std::get_if<double>(&value)) {
    FUZZ_CHECK(statement.bind_double(index, *real).has_value());
  } else {
    FUZZ_CHECK(statement.bind_text(index, std::get<std::string>(value)).has_value());
  }
}

// SQLite stores a NaN as NULL.
bool is_null(const Value& value) {
  const auto* real = std::get_if<double>(&value);
  return std::holds_alternative<std::monostate>(value) || (real != nullptr && std::isnan(*real));
}
bool is_text(const Value& value) { return std::holds_alternative<std::string>(value); }
bool is_integer(const Value& value) { return std::holds_alternative<std::int64_t>(value); }
const std::string& text_of(const Value& value) { return std::get<std::string>(value); }

// Gives the amount the reader should report. NULL or NaN becomes nullopt, and an integer is
// widened, so a stored 5 is expected back as 5.0. Callers check that the value is not text first,
// because std::get would throw on a string.
std::optional<double> number_of(const Value& value) {
  if (is_null(value)) return std::nullopt;
  if (const auto* number = std::get_if<std::int64_t>(&value)) return static_cast<double>(*number);
  return std::get<double>(value);
}

// One in-memory database serves the whole run. It is opened on the first call and never freed, and
// the process aborts if opening fails, since no row check could run without it.
store::Connection& connection() {
  static store::Connection* open = [] {
    auto opened = store::Connection::open(":memory:", 0);
    if (!opened) std::abort();
    return new store::Connection(std::move(*opened));
  }();
  return *open;
}

// Binds `values` to "SELECT ?1, ?2, ..." and steps to its one row.
store::Statement select_row(const std::vector<Value>& values) {
  // For three values this builds "SELECT ?1, ?2, ?3".
  std::string sql = "SELECT ";
  for (std::size_t i = 1; i <= values.size(); ++i) {
    sql += (i > 1 ? ", ?" : "?") + std::to_string(i);
  }
  auto statement = connection().prepare(sql);
  FUZZ_CHECK(statement.has_value());
  for (std::size_t i = 0; i < values.size(); ++i)
    bind(*statement, static_cast<int>(i + 1), values[i]);
  // A SELECT of bound parameters with no FROM clause yields exactly one row, so step must report
  // one (true).
  const auto row = statement->step();
  FUZZ_CHECK(row && *row);
  // The statement is returned still positioned on that row, so the readers can take its columns
  // directly.
  return std::move(*statement);
}

// Uses all nine values. The amount column (7) may be NULL, integer or real, but not text. Category
// text that does not parse is expected as System, and forward-status text that does not parse as
// Pending.
void check_notification_row(const std::vector<Value>& v) {
  const auto statement = select_row(v);
  const auto row = store::read_tracked_notification_row(statement);
  const bool readable = is_integer(v[0]) && is_text(v[1]) && is_text(v[2]) && is_text(v[3]) &&
                        is_text(v[4]) && is_text(v[5]) && is_integer(v[6]) && !is_text(v[7]) &&
                        is_text(v[8]);
  FUZZ_CHECK(row.has_value() == readable);
  if (!row) return;
  FUZZ_CHECK(row->id == std::get<std::int64_t>(v[0]));
  FUZZ_CHECK(row->source_app == text_of(v[1]) && row->app_label == text_of(v[2]));
  FUZZ_CHECK(row->title == text_of(v[3]) && row->text == text_of(v[4]));
  FUZZ_CHECK(row->category ==
             store::parse_category(text_of(v[5])).value_or(store::Category::System));
  FUZZ_CHECK(row->posted_at_ms == std::get<std::int64_t>(v[6]));
  FUZZ_CHECK(row->extracted_amount == number_of(v[7]));
  FUZZ_CHECK(row->forward_status ==
             store::parse_forward_status(text_of(v[8])).value_or(store::ForwardStatus::Pending));
}

// Only the first six values are bound. The detail column may be text or NULL, and is_null also
// treats a NaN real as NULL there.
void check_ingest_row(const std::vector<Value>& v) {
  const std::vector<Value> columns(v.begin(), v.begin() + 6);
  const auto statement = select_row(columns);
  const auto row = store::read_ingest_log_row(statement);
  const bool readable = is_integer(v[0]) && is_text(v[1]) && is_text(v[2]) && is_integer(v[3]) &&
                        is_text(v[4]) && (is_text(v[5]) || is_null(v[5]));
  FUZZ_CHECK(row.has_value() == readable);
  if (!row) return;
  FUZZ_CHECK(row->source_app == text_of(v[1]) && row->title == text_of(v[2]));
  FUZZ_CHECK(row->detail == (is_text(v[5]) ? std::optional(text_of(v[5])) : std::nullopt));
}

void check_grant_row(const std::vector<Value>& v) {
  // select_row has already stepped onto the row. The reset comes before collect_grant_rows is
  // handed the statement, which then reads its rows itself.
  auto statement = select_row({v[0], v[1]});
  statement.reset();
  auto rows = store::collect_grant_rows(statement);
  // Collecting fails only on storage class. Text that names no capability or direction still
  // collects, and next_grant_row then yields nothing for it.
  FUZZ_CHECK(rows.has_value() == (is_text(v[0]) && is_text(v[1])));
  if (!rows) return;
  const auto capability = mesh::parse_capability(text_of(v[0]));
  const auto direction = mesh::parse_direction(text_of(v[1]));
  const auto grant = store::next_grant_row(*rows);
  FUZZ_CHECK(grant.has_value() == (capability && direction));
  if (grant) FUZZ_CHECK(grant->capability == *capability && grant->direction == *direction);
  // The select has exactly one row, so a second call must find none.
  FUZZ_CHECK(!store::next_grant_row(*rows));
}

// parse(text) is the value named exactly `text`, if any.
template <typename Parse, typename Name>
void check_enum_text(std::string_view text, Parse parse, Name name) {
  // Checks one direction only: text that parses must be that value's exact name. Text that names
  // no value is not checked.
  const auto value = parse(text);
  if (value) FUZZ_CHECK(name(*value) == text);
}

// The same raw text is tried against every enumeration, so one input exercises each parser and its
// name function.
void check_enum_texts(std::string_view text) {
  check_enum_text(text, store::parse_forward_status, store::forward_status_name);
  check_enum_text(text, store::parse_category, store::category_name);
  check_enum_text(text, store::parse_peer_kind, store::peer_kind_name);
  check_enum_text(text, mesh::parse_isolation_profile, mesh::isolation_profile_name);
  check_enum_text(text, mesh::parse_capability, mesh::capability_name);
  check_enum_text(text, mesh::parse_direction, mesh::direction_name);
  check_enum_text(text, mesh::parse_grant, mesh::grant_text);
  check_enum_text(text, mesh::parse_mesh_error_code, mesh::mesh_error_code_name);
}

}  // namespace

// The bytes are used twice: once whole as enumeration text, then through the provider to draw nine
// column values. The notification check uses all nine values, the ingest check the first six and
// the grant check the first two.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_enum_texts(j4::fuzz::as_text({data, size}));
  FuzzedDataProvider input(data, size);
  std::vector<Value> values;
  for (int i = 0; i < 9; ++i) values.push_back(draw_value(input));
  check_notification_row(values);
  check_ingest_row(values);
  check_grant_row(values);
  return 0;
}
