#include "core/util/json.hpp"

#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

namespace j4::core::json {
namespace {

// A SAX pass that builds nothing: it stops at the first duplicate key or at
// nesting deeper than kMaxDepth, before a DOM is built, and records the
// parser's own description of a syntax error.
class StrictChecker final : public nlohmann::json_sax<Json> {
 public:
  std::string problem;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }

  bool start_object(std::size_t) override {
    if (!enter()) return false;
    keys_.emplace_back();
    return true;
  }
  bool key(string_t& name) override {
    if (keys_.back().insert(name).second) return true;
    problem = "duplicate key \"" + name + "\"";
    return false;
  }
  bool end_object() override {
    keys_.pop_back();
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override {
    --depth_;
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::json::exception& ex) override {
    // The library's text for a number too large for a double quotes the number.
    problem = ex.id == kNumberOverflow ? "number overflow at byte " + std::to_string(position)
                                       : describe(ex.what());
    return false;
  }

 private:
  bool enter() {
    if (++depth_ <= kMaxDepth) return true;
    problem = "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
    return false;
  }

  // Drops the library's "[json.exception.parse_error.101] " tag and its
  // "; last read: '...'" echo: the echo repeats raw input, which may be a
  // credential, into an error that ends up in logs.
  static std::string describe(std::string_view what) {
    if (what.starts_with("[json.exception.")) {
      if (auto close = what.find("] "); close != std::string_view::npos) {
        what.remove_prefix(close + 2);
      }
    }
    if (auto echo = what.find("; last read: "); echo != std::string_view::npos) {
      what = what.substr(0, echo);
    }
    return std::string(what);
  }

  static constexpr int kNumberOverflow = 406;  // out_of_range.406

  int depth_ = 0;
  // One key set per open object; arrays need none.
  std::vector<std::unordered_set<std::string>> keys_;
};

std::unexpected<Error> invalid_json(std::string description) {
  return std::unexpected(Error::code("invalid_json").with_context(std::move(description)));
}

}  // namespace

Result<Json> parse_strict(std::string_view text) {
  // The library's lexer takes a NUL byte for the end of input, so "{}\0junk"
  // would pass as "{}". A raw NUL is never valid JSON: refuse it up front.
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    return invalid_json("NUL byte at offset " + std::to_string(nul));
  }
  try {
    StrictChecker checker;
    if (!Json::sax_parse(text.begin(), text.end(), &checker)) {
      return invalid_json(checker.problem.empty() ? "parse error" : checker.problem);
    }
    // The text is known to be sound now; this pass only builds the value.
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return invalid_json("parse error");
    return value;
  } catch (const std::exception& ex) {
    return invalid_json(ex.what());
  }
}

const Json* member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

std::optional<std::string> get_string(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  if (m == nullptr || !m->is_string()) return std::nullopt;
  return m->get_ref<const std::string&>();
}

std::optional<bool> get_bool(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  if (m == nullptr || !m->is_boolean()) return std::nullopt;
  return m->get_ref<const bool&>();
}

// A parsed non-negative integer is stored unsigned and a negative one signed;
// a value built in code may be either, so both are checked.
std::optional<std::int64_t> get_i64(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  if (m == nullptr) return std::nullopt;
  if (m->is_number_unsigned()) {
    const auto u = m->get_ref<const Json::number_unsigned_t&>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (m->is_number_integer()) return m->get_ref<const Json::number_integer_t&>();
  return std::nullopt;
}

std::optional<std::uint64_t> get_u64(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  if (m == nullptr) return std::nullopt;
  if (m->is_number_unsigned()) return m->get_ref<const Json::number_unsigned_t&>();
  if (m->is_number_integer()) {
    const auto i = m->get_ref<const Json::number_integer_t&>();
    if (i < 0) return std::nullopt;
    return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

std::optional<double> get_f64(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  if (m == nullptr || !m->is_number()) return std::nullopt;
  return m->get<double>();
}

const Json* get_object(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  return m != nullptr && m->is_object() ? m : nullptr;
}

const Json* get_array(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  return m != nullptr && m->is_array() ? m : nullptr;
}

std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace j4::core::json
