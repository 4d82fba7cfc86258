#pragma once
// Reads one JSON document in a single pass that checks the whole text and
// hands the caller only the values it asks for. Nothing is built for what the
// caller does not take, so a reply costs memory for what is read, not for
// what it holds (simdjson's on-demand reader underneath).
//
//   std::optional<std::string_view> name;
//   auto read = core::json::read_json(body, [&](core::json::JsonValue& root) {
//     root.members([&](std::string_view key, core::json::JsonValue& value) {
//       if (key == "name") name = value.text();
//     });
//   });
//   if (!read) return ...;  // not JSON: whatever the callbacks saw means nothing
//
// The callbacks run while the text is read, before the reader knows the end
// of the document is sound: keep what they give and use it only once
// read_json has succeeded.
//
// A value can be read once, inside the callback that received it. A value that
// the callback leaves unread (or asks for as a type it is not) is checked all
// the same when the callback returns, to its last byte.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/util/error.hpp"
#include "core/util/json.hpp"
#include "core/util/json_number.hpp"

namespace j4::core::json {

namespace detail {
struct ReadState;

// The callable behind a type-erased call.
template <typename F>
void* as_context(F& f) {
  return const_cast<void*>(static_cast<const void*>(std::addressof(f)));
}
}  // namespace detail

// Which objects may hold the same key twice.
enum class DuplicateKeys : std::uint8_t {
  Refused,  // none, at any depth (as parse_strict)
  Allowed,  // any: the caller checks the keys it knows (as parse_shaped)
};

class JsonValue {
 public:
  enum class Type : std::uint8_t { Null, Boolean, Number, String, Array, Object };

  JsonValue(const JsonValue&) = delete;
  JsonValue& operator=(const JsonValue&) = delete;

  // The value's type, from its first byte; nothing once it was read or the
  // reading has failed.
  std::optional<Type> type();

  // Each reads the value when it has that type; nothing (false) otherwise,
  // the value then left for another read or for the check.
  bool is_null();
  std::optional<bool> boolean();
  std::optional<JsonNumber> number();
  // The text, unescaped; the view stays valid until read_json returns.
  std::optional<std::string_view> text();

  // Calls `on_member(key, value)` for each member of an object, in the order
  // of the text (the key unescaped, valid until read_json returns); false,
  // with no call, when the value is not an object.
  template <typename OnMember>
  bool members(OnMember&& on_member) {
    using F = std::remove_reference_t<OnMember>;
    return members_with(
        [](void* f, std::string_view key, JsonValue& value) { (*static_cast<F*>(f))(key, value); },
        detail::as_context(on_member));
  }
  // Calls `on_element(value)` for each element of an array, in order; false,
  // with no call, when the value is not an array.
  template <typename OnElement>
  bool elements(OnElement&& on_element) {
    using F = std::remove_reference_t<OnElement>;
    return elements_with([](void* f, JsonValue& value) { (*static_cast<F*>(f))(value); },
                         detail::as_context(on_element));
  }

  // The whole value as a tree; null once the reading has failed. For values
  // that are kept whole: it holds all the value holds.
  Json tree();

 private:
  friend struct detail::ReadState;
  using MemberCall = void (*)(void*, std::string_view, JsonValue&);
  using ElementCall = void (*)(void*, JsonValue&);

  JsonValue(detail::ReadState& state, void* handle, bool root, int depth)
      : state_(state), handle_(handle), root_(root), depth_(depth) {}

  bool members_with(MemberCall call, void* context);
  bool elements_with(ElementCall call, void* context);
  bool usable() const;

  detail::ReadState& state_;
  void* handle_;  // the reader's own value (or document, for the root)
  bool root_;
  int depth_;  // containers around the value
  bool read_ = false;
};

// The text of a document to read. simdjson reads a little past the end of the
// text it parses: a std::string with that much room beyond its size (as a
// reply body grown by appending mostly has) is read in place; any other text
// is copied first, which for a large document costs its size again.
class JsonText {
 public:
  JsonText(const char* text) : text_(text) {}
  JsonText(std::string_view text) : text_(text) {}
  JsonText(const std::string& text) : text_(text), capacity_(text.capacity()) {}

  std::string_view text() const { return text_; }
  // The bytes readable from text().data(): the size, or a string's capacity.
  std::size_t readable() const { return std::max(capacity_, text_.size()); }

 private:
  std::string_view text_;
  std::size_t capacity_ = 0;
};

struct ReadOptions {
  DuplicateKeys duplicate_keys = DuplicateKeys::Refused;
};

// What went wrong, for callers that word it themselves (parse_shaped).
struct ReadFailure {
  enum class Kind : std::uint8_t { Syntax, NulByte, TooDeep, DuplicateKey };
  Kind kind = Kind::Syntax;
  std::size_t offset = 0;   // of the byte where it was found
  std::string description;  // what, for Syntax (no text of the input)
  std::string key;          // the repeated key, for DuplicateKey
};

// Reads `text` as one JSON document, calling `on_root` with its top-level
// value. Refuses invalid JSON (RFC 8259), invalid UTF-8, a NUL byte, text
// after the document (white space aside), nesting deeper than kMaxDepth and,
// unless `options` allow it, an object with the same key twice at any depth.
// A number beyond the range of a double reads as infinite; a UTF-8 byte order
// mark before the document is passed over (offsets still count it).
// Error: as parse_strict's: code "invalid_json" (code_text()) with a
// description as its context: "duplicate key \"<key>\"", "nesting deeper
// than 128 levels", "NUL byte at offset N", or "parse error at line L,
// column C: <what>"; none quotes the input, the duplicate key aside.
template <typename OnRoot>
Result<void> read_json(JsonText text, OnRoot&& on_root, ReadOptions options = {});

// read_json with the failure as it was found.
template <typename OnRoot>
std::expected<void, ReadFailure> read_json_detailed(JsonText text, OnRoot&& on_root,
                                                    ReadOptions options = {});

// The error that read_json gives for `failure`.
Error read_error(const ReadFailure& failure, std::string_view text);

namespace detail {
using RootCall = void (*)(void*, JsonValue&);
std::expected<void, ReadFailure> read_document(JsonText text, RootCall call, void* context,
                                               ReadOptions options);
}  // namespace detail

template <typename OnRoot>
std::expected<void, ReadFailure> read_json_detailed(JsonText text, OnRoot&& on_root,
                                                    ReadOptions options) {
  using F = std::remove_reference_t<OnRoot>;
  return detail::read_document(
      text, [](void* f, JsonValue& root) { (*static_cast<F*>(f))(root); },
      detail::as_context(on_root), options);
}

template <typename OnRoot>
Result<void> read_json(JsonText text, OnRoot&& on_root, ReadOptions options) {
  auto read = read_json_detailed(text, std::forward<OnRoot>(on_root), options);
  if (!read) return std::unexpected(read_error(read.error(), text.text()));
  return {};
}

}  // namespace j4::core::json
