// The one-pass JSON reader against the two-pass reader it replaced
// (json_two_pass_reader.hpp):
// - parse_strict: a text the old reader took is taken, as the same tree; a
//   text only the new one takes holds a number beyond a double (which the old
//   reader refused and the new one reads as infinite); a NUL byte is named alike.
// - read_json, whatever a callback reads of a document and whatever it leaves
//   unread, or asks for as the wrong type first: it succeeds exactly when
//   parse_strict does, and what it reads is what parse_strict's tree holds.
// - parse_shaped: the same texts are taken (overflowing numbers aside), and
//   the readers of a shaped reply learn the same from the new reader's pruned
//   tree as from the old reader's whole one.

#include <cstdint>
#include <string>

#include "core/util/json.hpp"
#include "core/util/json_reader.hpp"
#include "core/util/json_shape.hpp"
#include "fuzz_check.hpp"
#include "json_non_finite.hpp"
#include "json_two_pass_reader.hpp"

namespace {

namespace json = j4::core::json;
namespace two_pass = j4::fuzz::two_pass;
using json::Json;
using json::JsonValue;

// Choices drawn from the input, so that a run repeats.
class Draws {
 public:
  explicit Draws(std::string_view text) {
    for (char c : text) state_ = (state_ ^ static_cast<std::uint8_t>(c)) * 0x100000001b3ULL;
  }
  unsigned next(unsigned bound) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>((state_ >> 33) % bound);
  }

 private:
  std::uint64_t state_ = 0xcbf29ce484222325ULL;
};

// Reads `value` as the draws say: whole as a tree, walked member by member,
// left unread, or first asked for as some type it may not be. A value left
// unread is a discarded Json: what the read says nothing about.
Json walk(JsonValue& value, Draws& draws) {
  switch (draws.next(6)) {
    case 0:
      return value.tree();
    case 1:
      return Json(Json::value_t::discarded);
    case 2:
      // A wrong guess leaves the value for the next read.
      if (const auto text = value.text()) return std::string(*text);
      break;
    case 3:
      if (const auto number = value.number()) {
        return std::visit([](auto v) { return Json(v); }, number->value);
      }
      break;
    default:
      break;
  }
  Json out;
  if (value.members([&](std::string_view key, JsonValue& member) {
        if (out.is_null()) out = Json::object();
        out[std::string(key)] = walk(member, draws);
      })) {
    return out.is_null() ? Json::object() : out;
  }
  out = Json::array();
  if (value.elements([&](JsonValue& element) { out.push_back(walk(element, draws)); })) return out;
  if (value.is_null()) return nullptr;
  if (const auto flag = value.boolean()) return *flag;
  return value.tree();
}

// Whether `read` agrees with `whole` wherever it read anything.
bool agrees(const Json& read, const Json& whole) {
  if (read.is_discarded()) return true;
  if (read.type() != whole.type()) return false;
  if (read.is_object()) {
    if (read.size() != whole.size()) return false;
    for (const auto& [key, value] : read.items()) {
      const auto it = whole.find(key);
      if (it == whole.end() || !agrees(value, *it)) return false;
    }
    return true;
  }
  if (read.is_array()) {
    if (read.size() != whole.size()) return false;
    for (std::size_t i = 0; i < read.size(); ++i) {
      if (!agrees(read[i], whole[i])) return false;
    }
    return true;
  }
  return read == whole;
}

void check_strict(std::string_view text) {
  const auto before = two_pass::parse_strict(text);
  const auto now = json::parse_strict(text);
  if (before) {
    FUZZ_CHECK(now.has_value());
    FUZZ_CHECK(*now == *before);
    FUZZ_CHECK(json::dump(*now) == json::dump(*before));
  } else if (now) {
    FUZZ_CHECK(before.error().context().starts_with("number overflow"));
    FUZZ_CHECK(j4::fuzz::holds_non_finite(*now));
  } else {
    FUZZ_CHECK(now.error().code_text() == "invalid_json");
    if (before.error().context().starts_with("NUL byte")) {
      FUZZ_CHECK(now.error().context() == before.error().context());
    }
  }

  Draws draws(text);
  Json read;
  const auto walked = json::read_json(text, [&](JsonValue& root) { read = walk(root, draws); });
  FUZZ_CHECK(walked.has_value() == now.has_value());
  if (walked) FUZZ_CHECK(agrees(read, *now));
}

// Shapes with every kind of member: plain, a struct, a list of structs, and a
// struct inside a struct of the list.
constexpr json::JsonMember kLeafMembers[] = {{"id"}, {"n"}};
constexpr json::JsonShape kLeafShape{kLeafMembers};
constexpr json::JsonMember kItemMembers[] = {{"id"}, {"tags"}, {"leaf", &kLeafShape}};
constexpr json::JsonShape kItemShape{kItemMembers};
constexpr json::JsonMember kRootMembers[] = {
    {"name"}, {"item", &kItemShape}, {"items", &kItemShape, true}, {"n"}};
constexpr json::JsonShape kRootShape{kRootMembers};

// What a reader of `value` as `shape` can learn of it: each member's typed
// reads, or the error that refuses the object.
void learn(const Json& value, const json::JsonShape& shape, std::string& out) {
  const auto members = json::shaped_members(value, shape, "value");
  if (!members) {
    out += "refused: " + members.error().display() + "\n";
    return;
  }
  for (std::size_t i = 0; i < shape.members.size(); ++i) {
    const json::JsonMember& member = shape.members[i];
    const Json* v = (*members)[i];
    out += std::string(member.name) + ": ";
    if (v == nullptr) {
      out += "absent\n";
    } else if (member.shape == nullptr) {
      out += json::dump(*v) + "\n";
      const auto text = json::required_text(v, member.name);
      const auto number = json::optional_u64(v, member.name, true);
      const auto list = json::text_list(v, member.name);
      out += text ? *text : text.error().display();
      out += number ? std::to_string(number->value_or(0)) : number.error().display();
      out += list ? std::to_string(list->size()) : list.error().display();
      out += "\n";
    } else if (!member.list) {
      out += "{\n";
      learn(*v, *member.shape, out);
      out += "}\n";
    } else if (v->is_array()) {
      out += "[\n";
      for (const Json& element : *v) learn(element, *member.shape, out);
      out += "]\n";
    } else {
      out += v->is_object() ? "an object\n" : json::dump(*v) + "\n";
    }
  }
}

void check_shaped(std::string_view text) {
  const auto before = two_pass::parse_shaped(text, kRootShape);
  const auto now = json::parse_shaped(text, kRootShape);
  if (before) {
    FUZZ_CHECK(now.has_value());
    std::string learnt_before;
    std::string learnt_now;
    learn(*before, kRootShape, learnt_before);
    learn(*now, kRootShape, learnt_now);
    FUZZ_CHECK(learnt_now == learnt_before);
  } else if (now) {
    FUZZ_CHECK(two_pass::stops_at_a_number_overflow(text));
  } else if (before.error().display().starts_with("NUL byte")) {
    FUZZ_CHECK(now.error().display() == before.error().display());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = j4::fuzz::as_text({data, size});
  check_strict(text);
  check_shaped(text);
  return 0;
}
