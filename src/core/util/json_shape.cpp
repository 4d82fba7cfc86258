#include "core/util/json_shape.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace j4::core::json {
namespace {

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

std::unexpected<core::Error> wrong_type(std::string_view name, std::string_view expected) {
  return core::fail("invalid type for \"" + std::string(name) + "\": expected " +
                    std::string(expected));
}

}  // namespace

core::Result<Json> parse_shaped(std::string_view text, const JsonShape& shape) {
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

core::Result<std::vector<const Json*>> shaped_members(const Json& value, const JsonShape& shape,
                                                      std::string_view what) {
  std::vector<const Json*> out(shape.members.size(), nullptr);
  if (value.is_object()) {
    for (std::size_t i = 0; i < shape.members.size(); ++i) {
      out[i] = core::json::member(value, shape.members[i].name);
    }
    return out;
  }
  if (value.is_array()) {
    if (value.size() > shape.members.size()) {
      return core::fail("invalid length of " + std::string(what) + ": more than " +
                        std::to_string(shape.members.size()) + " elements");
    }
    for (std::size_t i = 0; i < value.size(); ++i) out[i] = &value[i];
    return out;
  }
  return core::fail("invalid type for " + std::string(what) + ": expected an object or an array");
}

core::Result<std::string> required_text(const Json* value, std::string_view name) {
  if (value == nullptr) return core::fail("missing field \"" + std::string(name) + "\"");
  if (!value->is_string()) return wrong_type(name, "a string");
  return value->get_ref<const std::string&>();
}

core::Result<std::optional<std::string>> optional_text(const Json* value, std::string_view name) {
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return wrong_type(name, "a string or null");
  return std::optional<std::string>(value->get_ref<const std::string&>());
}

core::Result<std::optional<std::uint64_t>> optional_u64(const Json* value, std::string_view name,
                                                        bool null_allowed) {
  if (value == nullptr || (null_allowed && value->is_null())) {
    return std::optional<std::uint64_t>();
  }
  // Parsed non-negative integers are stored unsigned, except "-0", which is
  // stored signed; fractions, exponents and values past 64 bits are stored as
  // floating point.
  if (value->is_number_unsigned()) return std::optional<std::uint64_t>(value->get<std::uint64_t>());
  if (value->is_number_integer() && value->get<std::int64_t>() == 0) {
    return std::optional<std::uint64_t>(0);
  }
  return wrong_type(name, "an unsigned integer");
}

core::Result<std::vector<std::string>> text_list(const Json* value, std::string_view name) {
  std::vector<std::string> out;
  if (value == nullptr) return out;
  if (!value->is_array()) return wrong_type(name, "an array of strings");
  out.reserve(value->size());
  for (const Json& item : *value) {
    if (!item.is_string()) return wrong_type(name, "an array of strings");
    out.push_back(item.get_ref<const std::string&>());
  }
  return out;
}

}  // namespace j4::core::json
