#pragma once
// Reading service replies whose objects have a fixed set of known members:
// a known member given twice is refused, unknown members are ignored whatever
// they hold, and each object may also come as an array of its members in order.

#include <span>
#include <string_view>
#include <vector>

#include "core/util/error.hpp"
#include "core/util/json.hpp"

namespace j4::core::json {

struct JsonShape;

struct JsonMember {
  std::string_view name;
  // The shape of the member's value when that is itself a shaped object, or
  // (with `list`) an array of shaped objects.
  const JsonShape* shape = nullptr;
  bool list = false;
};

// The known members of an object, in their array-form order.
struct JsonShape {
  std::span<const JsonMember> members;
};

// Parses one JSON document whose top level has `shape`, in one pass that
// checks the whole text (read_json's rules, duplicate keys aside). Refuses
// invalid JSON, trailing text, a NUL byte, nesting deeper than
// core::json::kMaxDepth, and a known member given twice in any object of a
// known shape. The tree holds only what the shapes name (see shaped_members):
// the known members of each shaped object, whole where they have no shape of
// their own. The error says what and where, never the document's values.
core::Result<core::json::Json> parse_shaped(std::string_view text, const JsonShape& shape);

// The values of `value`'s known members in shape order, nullptr for an absent
// one: by key from an object, by position from an array. Fails when `value` is
// neither, or is an array longer than the member list; `what` names it.
core::Result<std::vector<const core::json::Json*>> shaped_members(const core::json::Json& value,
                                                                  const JsonShape& shape,
                                                                  std::string_view what);

// Typed reads of one member (`value` as shaped_members gave it); `name` goes
// into the error.
// A text that must be there.
core::Result<std::string> required_text(const core::json::Json* value, std::string_view name);
// A text, or nothing when absent or null.
core::Result<std::optional<std::string>> optional_text(const core::json::Json* value,
                                                       std::string_view name);
// An unsigned 64-bit integer (no fraction, no exponent), or nothing when absent
// or, with `null_allowed`, null.
core::Result<std::optional<std::uint64_t>> optional_u64(const core::json::Json* value,
                                                        std::string_view name, bool null_allowed);
// An array of texts; empty when absent.
core::Result<std::vector<std::string>> text_list(const core::json::Json* value,
                                                 std::string_view name);

}  // namespace j4::core::json
