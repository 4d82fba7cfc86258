#pragma once
// The JSON reader that the program used before its one-pass reader: a
// checking pass of nlohmann's SAX parser, then a second pass that builds the
// whole tree. Kept only as the reference that the json_differential target
// holds the one-pass reader against.

#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/util/json.hpp"
#include "core/util/json_shape.hpp"

namespace j4::fuzz::two_pass {

using j4::core::Error;
using j4::core::Result;
using j4::core::json::Json;
using j4::core::json::JsonMember;
using j4::core::json::JsonShape;
using j4::core::json::kMaxDepth;
namespace core = j4::core;

// A SAX pass that takes every value and builds nothing.
class TakesEverything : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
};

namespace strict_detail {

// A SAX pass that builds nothing: it stops at the first duplicate key or at
// nesting deeper than kMaxDepth, before a DOM is built, and records the
// parser's own description of a syntax error.
class StrictChecker final : public TakesEverything {
 public:
  std::string problem;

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

inline std::unexpected<Error> invalid_json(std::string description) {
  return std::unexpected(Error::code("invalid_json").with_context(std::move(description)));
}

}  // namespace strict_detail
using namespace strict_detail;

inline Result<Json> parse_strict(std::string_view text) {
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

namespace shape_detail {

// A SAX pass that builds nothing. It follows the shapes down the document to
// know which objects have known members, and stops at the first known member
// seen twice, at nesting deeper than kMaxDepth, or at a syntax error.
class ShapeChecker final : public nlohmann::json_sax<Json> {
 public:
  explicit ShapeChecker(const JsonShape& root) : root_(root) {}

  std::string problem;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }

  bool start_object(std::size_t) override { return open(true); }
  bool key(string_t& name) override {
    Frame& frame = frames_.back();
    frame.pending = nullptr;
    if (frame.role != Role::Struct) return true;
    const auto& members = frame.shape->members;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (members[i].name != name) continue;
      const std::uint32_t bit = 1u << i;
      if (frame.seen & bit) {
        problem = "duplicate field \"" + std::string(members[i].name) + "\"";
        return false;
      }
      frame.seen |= bit;
      frame.pending = &members[i];
      break;
    }
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::json::exception&) override {
    // The library's own text echoes the input it read; the byte offset is enough.
    problem = "not valid JSON at byte " + std::to_string(position);
    return false;
  }

 private:
  enum class Role : std::uint8_t { Struct, List, Other };
  struct Frame {
    Role role;
    const JsonShape* shape;  // of the struct, or of the list's elements
    bool is_object;
    std::size_t index = 0;                // next position, in an array
    const JsonMember* pending = nullptr;  // the member whose value comes next, in an object
    std::uint32_t seen = 0;
  };

  // The role of the value that starts now, as its container's shape gives it.
  std::pair<Role, const JsonShape*> next_role() {
    if (frames_.empty()) return {Role::Struct, &root_};
    Frame& parent = frames_.back();
    switch (parent.role) {
      case Role::List:
        return {Role::Struct, parent.shape};
      case Role::Other:
        return {Role::Other, nullptr};
      case Role::Struct:
        break;
    }
    const JsonMember* member = nullptr;
    if (parent.is_object) {
      member = parent.pending;
    } else if (parent.index < parent.shape->members.size()) {
      member = &parent.shape->members[parent.index];
    }
    if (!parent.is_object) ++parent.index;
    if (member == nullptr || member->shape == nullptr) return {Role::Other, nullptr};
    return {member->list ? Role::List : Role::Struct, member->shape};
  }

  bool scalar() {
    if (!frames_.empty() && !frames_.back().is_object) next_role();
    return true;
  }

  bool open(bool is_object) {
    if (frames_.size() >= static_cast<std::size_t>(core::json::kMaxDepth)) {
      problem = "nesting deeper than " + std::to_string(core::json::kMaxDepth) + " levels";
      return false;
    }
    auto [role, shape] = next_role();
    // A list given as an object is a type error for the reader; nothing to track in it.
    if (role == Role::List && is_object) role = Role::Other;
    frames_.push_back(Frame{role, shape, is_object});
    return true;
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  const JsonShape& root_;
  std::vector<Frame> frames_;
};

// A SAX pass that takes any JSON, duplicate keys too, and notes whether it
// stopped at a number too large for a double.
class OverflowFinder final : public TakesEverything {
 public:
  bool overflow = false;

  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& ex) override {
    overflow = ex.id == 406;  // out_of_range.406
    return false;
  }
};

}  // namespace shape_detail
using namespace shape_detail;

inline core::Result<Json> parse_shaped(std::string_view text, const JsonShape& shape) {
  // The library's lexer takes a NUL byte for the end of input.
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    return core::fail("NUL byte at offset " + std::to_string(nul));
  }
  try {
    ShapeChecker checker(shape);
    if (!Json::sax_parse(text.begin(), text.end(), &checker)) {
      return core::fail(checker.problem.empty() ? "not valid JSON" : checker.problem);
    }
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return core::fail("not valid JSON");
    return value;
  } catch (const std::exception&) {
    return core::fail("not valid JSON");
  }
}

// Whether the first fault of `text`, duplicate keys aside, is a number too
// large for a double.
inline bool stops_at_a_number_overflow(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return false;
  try {
    OverflowFinder finder;
    return !Json::sax_parse(text.begin(), text.end(), &finder) && finder.overflow;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace j4::fuzz::two_pass
