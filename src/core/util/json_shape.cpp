#include "core/util/json_shape.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "core/util/json_reader.hpp"

namespace j4::core::json {
namespace {

// Keeps of a shaped value what its shape names: the known members of a
// struct (in either form) and the elements of a list; each known member
// without a shape of its own whole. The first known member seen twice is
// noted in `repeated`.
class ShapedReader {
 public:
  std::optional<std::string> repeated;

  Json read_struct(JsonValue& value, const JsonShape& shape) {
    Json out = Json::object();
    std::uint32_t seen = 0;
    const bool object = value.members([&](std::string_view key, JsonValue& member) {
      const auto& members = shape.members;
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i].name != key) continue;
        const std::uint32_t bit = 1u << i;
        if ((seen & bit) != 0 && !repeated) repeated = std::string(members[i].name);
        seen |= bit;
        out[std::string(key)] = read_member(member, members[i]);
        return;
      }
    });
    if (object) return out;
    out = Json::array();
    const bool array = value.elements([&](JsonValue& element) {
      const std::size_t index = out.size();
      if (index < shape.members.size()) {
        out.push_back(read_member(element, shape.members[index]));
      } else if (index == shape.members.size()) {
        out.push_back(nullptr);  // one more than the members: enough to refuse the length
      }
    });
    if (array) return out;
    return value.tree();  // neither: a type error for the reader of the struct
  }

 private:
  Json read_member(JsonValue& value, const JsonMember& member) {
    if (member.shape == nullptr) return value.tree();
    if (!member.list) return read_struct(value, *member.shape);
    Json out = Json::array();
    if (value.elements(
            [&](JsonValue& element) { out.push_back(read_struct(element, *member.shape)); })) {
      return out;
    }
    // A list given as an object is a type error for its reader: its members
    // need not be kept.
    if (value.type() == JsonValue::Type::Object) return Json::object();
    return value.tree();
  }
};

std::unexpected<core::Error> wrong_type(std::string_view name, std::string_view expected) {
  return core::fail("invalid type for \"" + std::string(name) + "\": expected " +
                    std::string(expected));
}

}  // namespace

core::Result<Json> parse_shaped(std::string_view text, const JsonShape& shape) {
  ShapedReader reader;
  Json value;
  const auto read = read_json_detailed(
      text, [&](JsonValue& root) { value = reader.read_struct(root, shape); },
      ReadOptions{DuplicateKeys::Allowed});
  if (read && !reader.repeated) return value;
  // The faults in the order the text shows them: a NUL byte anywhere, then
  // whichever the reading met first.
  if (!read && read.error().kind == ReadFailure::Kind::NulByte) {
    return core::fail("NUL byte at offset " + std::to_string(read.error().offset));
  }
  if (reader.repeated) return core::fail("duplicate field \"" + *reader.repeated + "\"");
  if (read.error().kind == ReadFailure::Kind::TooDeep) {
    return core::fail("nesting deeper than " + std::to_string(core::json::kMaxDepth) + " levels");
  }
  return core::fail("not valid JSON at byte " + std::to_string(read.error().offset));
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
