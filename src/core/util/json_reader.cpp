#include "core/util/json_reader.hpp"

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "core/util/text.hpp"

namespace j4::core::json {
namespace {

namespace od = simdjson::ondemand;

// A larger object's keys are sorted and compared once it is complete; a
// smaller one's as they come, so that the key repeated first is the one named.
constexpr std::size_t kKeysComparedAsTheyCome = 16;

// Documents up to this size are read with buffers that each thread keeps
// (about 7 times this in all), so that the many small replies and stream
// lines cost no allocation; a larger one gets buffers of its own, given back
// when it has been read.
constexpr std::size_t kKeptCapacity = 16 * 1024;

// simdjson's depth bound is far above kMaxDepth, which this reader enforces;
// its buffers are sized by it.
constexpr std::size_t kParserDepth = static_cast<std::size_t>(j4::core::json::kMaxDepth) + 2;

}  // namespace

namespace detail {
// What reading a document needs besides the document (outside the anonymous
// namespace: ReadState, declared in the header, holds it).
struct ReadBuffers {
  simdjson::ondemand::parser parser;
  // The keys of each open object, by depth.
  std::vector<std::vector<std::string_view>> keys;
  // Where escaped texts that nobody reads are unescaped to be checked.
  std::unique_ptr<std::uint8_t[]> scratch;
  std::size_t scratch_size = 0;
};
}  // namespace detail

namespace {

// The buffers a thread keeps for small documents, with room for the padded
// copy of one. A read that starts inside a callback of another (on the same
// thread) finds them in use and takes buffers of its own.
struct KeptBuffers {
  detail::ReadBuffers buffers;
  std::unique_ptr<char[]> text{new char[kKeptCapacity + simdjson::SIMDJSON_PADDING]};
  bool in_use = false;
};

std::string_view describe(simdjson::error_code code) {
  switch (code) {
    case simdjson::UTF8_ERROR:
      return "invalid UTF-8";
    case simdjson::UNCLOSED_STRING:
      return "a string is not closed";
    case simdjson::UNESCAPED_CHARS:
      return "a control character in a string";
    case simdjson::STRING_ERROR:
      return "an invalid escape in a string";
    case simdjson::NUMBER_ERROR:
      return "an invalid number";
    case simdjson::T_ATOM_ERROR:
    case simdjson::F_ATOM_ERROR:
    case simdjson::N_ATOM_ERROR:
      return "an invalid literal";
    case simdjson::EMPTY:
      return "no value";
    case simdjson::TRAILING_CONTENT:
      return "text after the value";
    case simdjson::INCOMPLETE_ARRAY_OR_OBJECT:
      return "an array or object is not closed";
    case simdjson::MEMALLOC:
      return "out of memory";
    case simdjson::CAPACITY:
      return "the text is too long";
    default:
      return "an unexpected character, or a missing or extra separator";
  }
}

// Where the first-pass checks of the whole text (which say what, not where)
// found their fault.
std::size_t first_pass_fault(simdjson::error_code code, std::string_view text) {
  if (code == simdjson::UTF8_ERROR) {
    std::size_t pos = 0;
    while (pos < text.size()) {
      const std::size_t at = pos;
      if (!next_code_point(text, pos)) return at;
    }
  } else if (code == simdjson::UNESCAPED_CHARS) {
    bool in_text = false;
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
      const auto c = static_cast<unsigned char>(text[pos]);
      if (!in_text) {
        in_text = c == '"';
      } else if (c == '\\') {
        ++pos;
      } else if (c == '"') {
        in_text = false;
      } else if (c < 0x20) {
        return pos;
      }
    }
  } else if (code == simdjson::EMPTY) {
    return 0;
  }
  return text.size();
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The value's token, up to the next structural character (white space
// included); the root's runs to the end of the text.
template <typename V>
std::optional<std::string_view> raw_token(V& value) {
  if constexpr (std::is_same_v<decltype(value.raw_json_token()), std::string_view>) {
    return value.raw_json_token();
  } else {
    std::string_view token;
    if (value.raw_json_token().get(token) != simdjson::SUCCESS) return std::nullopt;
    return token;
  }
}

}  // namespace

namespace detail {

struct ReadState {
  explicit ReadState(ReadBuffers& b) : buffers(b) {}

  ReadBuffers& buffers;
  std::string_view text;  // the padded copy: the document's bytes
  od::document* document = nullptr;
  ReadOptions options;
  // Bytes before `original` in the caller's text: failures are placed in that.
  std::size_t base = 0;
  std::optional<ReadFailure> failure;
  // The depth of the values that the callback running now may read.
  int active_depth = 0;

  bool failed() const { return failure.has_value(); }

  std::size_t offset_of(const char* at) const {
    if (at < text.data() || at > text.data() + text.size()) return text.size();
    return static_cast<std::size_t>(at - text.data());
  }

  // The token the reader stands at, or the end.
  std::size_t current_offset() const {
    const char* at = nullptr;
    if (document == nullptr || document->current_location().get(at) != simdjson::SUCCESS) {
      return text.size();
    }
    return offset_of(at);
  }

  std::size_t token_offset(auto& value) const {
    const auto token = raw_token(value);
    return token ? offset_of(token->data()) : current_offset();
  }

  void fail(simdjson::error_code code, std::size_t offset) {
    if (!failed()) {
      failure = ReadFailure{ReadFailure::Kind::Syntax, offset, std::string(describe(code)), {}};
    }
  }
  void fail(simdjson::error_code code) { fail(code, current_offset()); }

  // The text between the quotes that open at `open` when it holds no escape.
  // Most texts are short: their bytes are looked at one by one, a long one's
  // rest with memchr.
  std::optional<std::string_view> plain_text_at(const char* open) const {
    const char* const start = open + 1;
    const char* const end = text.data() + text.size();
    const char* p = start;
    for (const char* quick = std::min(end, start + 32); p < quick; ++p) {
      if (*p == '"') return std::string_view(start, static_cast<std::size_t>(p - start));
      if (*p == '\\') return std::nullopt;
    }
    if (p >= end) return std::nullopt;
    const auto* close =
        static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
    if (close == nullptr || std::memchr(p, '\\', static_cast<std::size_t>(close - p)) != nullptr) {
      return std::nullopt;
    }
    return std::string_view(start, static_cast<std::size_t>(close - start));
  }

  std::optional<JsonValue::Type> type_of(auto& value) {
    od::json_type type;
    if (auto error = value.type().get(type)) {
      fail(error, token_offset(value));
      return std::nullopt;
    }
    switch (type) {
      case od::json_type::null:
        return JsonValue::Type::Null;
      case od::json_type::boolean:
        return JsonValue::Type::Boolean;
      case od::json_type::number:
        return JsonValue::Type::Number;
      case od::json_type::string:
        return JsonValue::Type::String;
      case od::json_type::array:
        return JsonValue::Type::Array;
      case od::json_type::object:
        return JsonValue::Type::Object;
    }
    fail(simdjson::TAPE_ERROR, token_offset(value));
    return std::nullopt;
  }

  // The literal that is the whole document. simdjson 3.0 misreads one at the
  // top ("null1" and "null;\r" pass, "null\n" fails), so there the token,
  // which runs to the end of the text, is compared whole.
  std::string_view root_literal(od::document& root) const {
    auto token = raw_token(root).value_or(std::string_view());
    while (!token.empty() && is_json_space(token.back())) token.remove_suffix(1);
    return token;
  }

  bool read_null(auto& value) {
    bool null = false;
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, od::document>) {
      null = root_literal(value) == "null";
    } else if (value.is_null().get(null) != simdjson::SUCCESS) {
      null = false;
    }
    if (!null) fail(simdjson::N_ATOM_ERROR, token_offset(value));
    return null;
  }

  std::optional<bool> read_bool(auto& value) {
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, od::document>) {
      const std::string_view literal = root_literal(value);
      if (literal == "true" || literal == "false") return literal == "true";
    } else {
      bool flag = false;
      if (value.get_bool().get(flag) == simdjson::SUCCESS) return flag;
    }
    fail(simdjson::T_ATOM_ERROR, token_offset(value));
    return std::nullopt;
  }

  std::optional<JsonNumber> read_number(auto& value) {
    const auto token = raw_token(value);
    if (!token || token->empty()) {
      fail(simdjson::NUMBER_ERROR);
      return std::nullopt;
    }
    // The token runs to the next structural character, white space included.
    const auto from_token = [&] {
      std::size_t end = 0;
      while (end < token->size() && !is_json_space((*token)[end])) ++end;
      return parse_json_number(token->substr(0, end));
    };
    od::number number;
    const auto error = value.get_number().get(number);
    std::optional<JsonNumber> parsed;
    if (error == simdjson::SUCCESS) {
      switch (number.get_number_type()) {
        case od::number_type::unsigned_integer:
          return JsonNumber{number.get_uint64()};
        case od::number_type::signed_integer: {
          const std::int64_t i = number.get_int64();
          // "-0" stays signed, as every other integer written with a minus.
          if (i >= 0 && token->front() != '-') return JsonNumber{static_cast<std::uint64_t>(i)};
          return JsonNumber{i};
        }
        case od::number_type::floating_point_number:
          // simdjson's get_number() gives 0 for a fraction of more than 19
          // digits (its slow path writes to a copy); the token is read here.
          parsed = from_token();
          break;
      }
    } else if (error == simdjson::NUMBER_ERROR) {
      // simdjson refuses the numbers that its types do not hold (an integer
      // past 64 bits, a double past its range); they are JSON all the same.
      // Left unread by simdjson, the token is passed over as it moves on.
      parsed = from_token();
    }
    if (parsed) return parsed;
    fail(simdjson::NUMBER_ERROR, offset_of(token->data()));
    return std::nullopt;
  }

  // The unescaped text; with `check_only`, an empty view once its escapes
  // are known to be sound, the text itself kept nowhere.
  std::optional<std::string_view> read_text(auto& value, bool check_only) {
    const auto whole = raw_token(value);
    if (!whole) {
      fail(simdjson::STRING_ERROR);
      return std::nullopt;
    }
    const std::string_view token = *whole;
    const std::size_t at = offset_of(token.data());
    const auto plain = plain_text_at(token.data());
    if (plain || check_only) {
      od::raw_json_string raw;
      if (value.get_raw_json_string().get(raw) != simdjson::SUCCESS) {
        fail(simdjson::STRING_ERROR, at);
        return std::nullopt;
      }
      if (plain) return plain;
      if (!unescape_aside(raw, token.size())) {
        fail(simdjson::STRING_ERROR, at);
        return std::nullopt;
      }
      return std::string_view();
    }
    std::string_view unescaped;
    if (value.get_string().get(unescaped) != simdjson::SUCCESS) {
      fail(simdjson::STRING_ERROR, at);
      return std::nullopt;
    }
    return unescaped;
  }

  bool unescape_aside(od::raw_json_string raw, std::size_t raw_length) {
    const std::size_t needed = raw_length + simdjson::SIMDJSON_PADDING;
    if (buffers.scratch_size < needed) {
      buffers.scratch.reset(new std::uint8_t[needed]);
      buffers.scratch_size = needed;
    }
    std::uint8_t* out = buffers.scratch.get();
    std::string_view unescaped;
    return buffers.parser.unescape(raw, out).get(unescaped) == simdjson::SUCCESS;
  }

  // The key of `field`, whose opening quote is at `open`, unescaped.
  std::optional<std::string_view> key_of(od::field& field, const char* open) {
    if (auto plain = plain_text_at(open)) return plain;
    std::string_view key;
    if (field.unescaped_key().get(key) != simdjson::SUCCESS) {
      fail(simdjson::STRING_ERROR, offset_of(open));
      return std::nullopt;
    }
    return key;
  }

  // The keys of the object open at `level`, found by index: a deeper walk may
  // move them.
  std::vector<std::string_view>& keys_at(std::size_t level) {
    if (buffers.keys.size() <= level) buffers.keys.resize(level + 1);
    return buffers.keys[level];
  }

  // False, with the failure noted, when `key` repeats a key of a small object.
  bool add_key(std::size_t level, std::string_view key, std::size_t at) {
    auto& list = keys_at(level);
    // Keys mostly differ in their length or first byte: those are compared
    // before the bytes are.
    const auto same = [&](std::string_view other) {
      return other.size() == key.size() &&
             (key.empty() ||
              (other[0] == key[0] && std::memcmp(other.data(), key.data(), key.size()) == 0));
    };
    if (list.size() < kKeysComparedAsTheyCome && std::ranges::any_of(list, same)) {
      failure = ReadFailure{ReadFailure::Kind::DuplicateKey, at, {}, std::string(key)};
      return false;
    }
    list.push_back(key);
    return true;
  }

  // Once an object is complete: a key repeated among a larger object's.
  void check_keys(std::size_t level, std::size_t at) {
    auto& list = keys_at(level);
    if (failed() || list.size() <= kKeysComparedAsTheyCome) return;
    std::sort(list.begin(), list.end());
    const auto repeated = std::adjacent_find(list.begin(), list.end());
    if (repeated != list.end()) {
      failure = ReadFailure{ReadFailure::Kind::DuplicateKey, at, {}, std::string(*repeated)};
    }
  }

  bool enter(auto& value, int depth) {
    if (depth < kMaxDepth) return true;
    if (!failed()) failure = ReadFailure{ReadFailure::Kind::TooDeep, token_offset(value), {}, {}};
    return false;
  }

  // Hands the value to `call` (when there is a caller's call), then checks
  // whatever it left.
  template <typename Call>
  void visit(od::value& value, int depth, bool called, Call&& call) {
    JsonValue child(*this, &value, false, depth);
    if (called) {
      const int outer = active_depth;
      active_depth = depth;
      call(child);
      active_depth = outer;
    }
    if (!failed() && !child.read_) check(value, depth);
  }

  // Walks the members of the object `value` (`depth` containers around it).
  void walk_object(auto& value, int depth, JsonValue::MemberCall call, void* context) {
    if (!enter(value, depth)) return;
    od::object object;
    if (auto error = value.get_object().get(object)) return fail(error, token_offset(value));
    walk_members(object, value, depth, call, context);
  }

  // The members of `object`, which `value` opened.
  void walk_members(od::object& object, auto& value, int depth, JsonValue::MemberCall call,
                    void* context) {
    const auto level = static_cast<std::size_t>(depth) + 1;
    const bool unique = options.duplicate_keys == DuplicateKeys::Refused;
    std::size_t count = 0;
    for (auto member : object) {
      od::field field;
      if (auto error = std::move(member).get(field)) return fail(error);
      // Taken before the key is read: reading an escaped one consumes it.
      const char* open = field.key().raw() - 1;
      const auto key = key_of(field, open);
      if (!key) return;
      if (unique) {
        if (count == 0) keys_at(level).clear();
        if (!add_key(level, *key, offset_of(open))) return;
      }
      ++count;
      visit(field.value(), depth + 1, call != nullptr,
            [&](JsonValue& child) { call(context, *key, child); });
      if (failed()) return;
    }
    if (unique && count > kKeysComparedAsTheyCome) check_keys(level, token_offset(value));
  }

  void walk_array(auto& value, int depth, JsonValue::ElementCall call, void* context) {
    if (!enter(value, depth)) return;
    od::array array;
    if (auto error = value.get_array().get(array)) return fail(error, token_offset(value));
    walk_elements(array, depth, call, context);
  }

  void walk_elements(od::array& array, int depth, JsonValue::ElementCall call, void* context) {
    for (auto element : array) {
      od::value item;
      if (auto error = std::move(element).get(item)) return fail(error);
      if (call == nullptr) {
        skim(item, depth + 1);  // the common case of large arrays: nobody reads them
      } else {
        visit(item, depth + 1, true, [&](JsonValue& child) { call(context, child); });
      }
      if (failed()) return;
    }
  }

  // check() of an element that nobody reads. It is asked for as a container
  // first (a value of another type is left as it was, for check()), so that
  // the empty containers a long array may be made of are passed over in the
  // loop of the array, each without a call or a look at its type.
  [[gnu::always_inline]] void skim(od::value& item, int depth) {
    od::object object;
    auto error = item.get_object().get(object);
    if (error == simdjson::SUCCESS) {
      if (!enter(item, depth)) return;
      if (object.begin() != object.end()) walk_members(object, item, depth, nullptr, nullptr);
      return;
    }
    if (error != simdjson::INCORRECT_TYPE) return fail(error, token_offset(item));
    od::array array;
    error = item.get_array().get(array);
    if (error == simdjson::SUCCESS) {
      if (!enter(item, depth)) return;
      if (array.begin() != array.end()) walk_elements(array, depth, nullptr, nullptr);
      return;
    }
    if (error != simdjson::INCORRECT_TYPE) return fail(error, token_offset(item));
    check(item, depth);
  }

  // Reads `value` whole, keeping nothing of it.
  void check(auto& value, int depth) {
    const auto type = type_of(value);
    if (!type) return;
    switch (*type) {
      case JsonValue::Type::Null:
        read_null(value);
        return;
      case JsonValue::Type::Boolean:
        read_bool(value);
        return;
      case JsonValue::Type::Number:
        read_number(value);
        return;
      case JsonValue::Type::String:
        read_text(value, /*check_only=*/true);
        return;
      case JsonValue::Type::Array:
        return walk_array(value, depth, nullptr, nullptr);
      case JsonValue::Type::Object:
        return walk_object(value, depth, nullptr, nullptr);
    }
  }

  // Where the last thing in the text that is not white space is.
  std::size_t last_token_offset() const {
    std::size_t end = text.size();
    while (end > 0 && is_json_space(text[end - 1])) --end;
    return end == 0 ? 0 : end - 1;
  }

  // Whether the text's last byte (white space aside) closes what its first opens.
  bool ends_as_it_opens(JsonValue::Type type) const {
    const std::size_t last = last_token_offset();
    return last < text.size() && text[last] == (type == JsonValue::Type::Object ? '}' : ']');
  }

  // Calls `f` with the value that `handle` stands for.
  template <typename F>
  static auto with(JsonValue& value, F&& f) {
    if (value.root_) return f(*static_cast<od::document*>(value.handle_));
    return f(*static_cast<od::value*>(value.handle_));
  }

  // Reads the padded copy `padded` of `original` with `call` on its root.
  std::expected<void, ReadFailure> read(std::string_view original,
                                        simdjson::padded_string_view padded, RootCall call,
                                        void* context) {
    text = std::string_view(padded.data(), padded.size());
    od::document root;
    if (auto error = buffers.parser.iterate(padded).get(root)) {
      fail(error, first_pass_fault(error, original));
      return done(original);
    }
    document = &root;
    const auto type = type_of(root);
    if (!type) return done(original);
    const bool scalar = *type != JsonValue::Type::Array && *type != JsonValue::Type::Object;
    if (scalar) {
      // A scalar at the top must be the only token: simdjson checks that for
      // some types and not for others.
      const auto token = raw_token(root);
      if (!token || token->data() + token->size() != text.data() + text.size()) {
        fail(simdjson::TRAILING_CONTENT, token ? offset_of(token->data() + token->size()) : 0);
        return done(original);
      }
    }
    if (!scalar && !ends_as_it_opens(*type)) {
      // simdjson refuses it too, but says neither what nor where.
      fail(simdjson::TRAILING_CONTENT, last_token_offset());
      return done(original);
    }
    JsonValue value(*this, &root, true, 0);
    call(context, value);
    if (!failed() && !value.read_) check(root, 0);
    if (!failed() && !scalar) {
      const char* at = nullptr;
      if (root.current_location().get(at) != simdjson::OUT_OF_BOUNDS) {
        fail(simdjson::TRAILING_CONTENT, at == nullptr ? text.size() : offset_of(at));
      }
    }
    return done(original);
  }

  std::expected<void, ReadFailure> done(std::string_view original) {
    document = nullptr;
    if (!failed()) return {};
    // A NUL byte is never JSON; where one is, it is the fault named.
    if (auto nul = original.find('\0'); nul != std::string_view::npos) {
      failure = ReadFailure{ReadFailure::Kind::NulByte, nul, {}, {}};
    }
    failure->offset += base;
    return std::unexpected(std::move(*failure));
  }
};

std::expected<void, ReadFailure> read_document(JsonText source, RootCall call, void* context,
                                               ReadOptions options) {
  constexpr std::size_t kPadding = simdjson::SIMDJSON_PADDING;
  // A UTF-8 byte order mark before the document is passed over, as JSON
  // readers may (and as this one always has); simdjson would refuse it.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  const std::size_t skipped = source.text().starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  const std::string_view text = source.text().substr(skipped);
  thread_local KeptBuffers kept;
  if (text.size() <= kKeptCapacity && !kept.in_use) {
    // Allocates only the first time: buffers of that size already held are kept.
    if (kept.buffers.parser.allocate(kKeptCapacity, kParserDepth) != simdjson::SUCCESS) {
      return std::unexpected(ReadFailure{ReadFailure::Kind::Syntax, 0, "out of memory", {}});
    }
    kept.in_use = true;
    struct Release {
      bool& in_use;
      ~Release() { in_use = false; }
    } release{kept.in_use};
    std::memcpy(kept.text.get(), text.data(), text.size());
    std::memset(kept.text.get() + text.size(), 0, kPadding);
    ReadState state(kept.buffers);
    state.options = options;
    state.base = skipped;
    return state.read(
        text, simdjson::padded_string_view(kept.text.get(), text.size(), text.size() + kPadding),
        call, context);
  }
  ReadBuffers buffers;
  if (buffers.parser.allocate(text.size(), kParserDepth) != simdjson::SUCCESS) {
    return std::unexpected(ReadFailure{ReadFailure::Kind::Syntax, 0, "out of memory", {}});
  }
  ReadState state(buffers);
  state.options = options;
  state.base = skipped;
  if (source.readable() - source.text().size() >= kPadding) {
    return state.read(
        text, simdjson::padded_string_view(text.data(), text.size(), source.readable() - skipped),
        call, context);
  }
  const simdjson::padded_string padded(text);
  return state.read(text, padded, call, context);
}

}  // namespace detail

bool JsonValue::usable() const {
  return !read_ && !state_.failed() && depth_ == state_.active_depth;
}

std::optional<JsonValue::Type> JsonValue::type() {
  if (!usable()) return std::nullopt;
  return detail::ReadState::with(*this, [&](auto& v) { return state_.type_of(v); });
}

bool JsonValue::is_null() {
  if (type() != Type::Null) return false;
  read_ = true;
  return detail::ReadState::with(*this, [&](auto& v) { return state_.read_null(v); });
}

std::optional<bool> JsonValue::boolean() {
  if (type() != Type::Boolean) return std::nullopt;
  read_ = true;
  return detail::ReadState::with(*this, [&](auto& v) { return state_.read_bool(v); });
}

std::optional<JsonNumber> JsonValue::number() {
  if (type() != Type::Number) return std::nullopt;
  read_ = true;
  return detail::ReadState::with(*this, [&](auto& v) { return state_.read_number(v); });
}

std::optional<std::string_view> JsonValue::text() {
  if (type() != Type::String) return std::nullopt;
  read_ = true;
  return detail::ReadState::with(*this, [&](auto& v) { return state_.read_text(v, false); });
}

bool JsonValue::members_with(MemberCall call, void* context) {
  if (type() != Type::Object) return false;
  read_ = true;
  detail::ReadState::with(*this, [&](auto& v) { state_.walk_object(v, depth_, call, context); });
  return true;
}

bool JsonValue::elements_with(ElementCall call, void* context) {
  if (type() != Type::Array) return false;
  read_ = true;
  detail::ReadState::with(*this, [&](auto& v) { state_.walk_array(v, depth_, call, context); });
  return true;
}

Json JsonValue::tree() {
  const auto kind = type();
  if (!kind) return nullptr;
  switch (*kind) {
    case Type::Null:
      is_null();
      return nullptr;
    case Type::Boolean:
      return boolean().value_or(false);
    case Type::Number: {
      const auto n = number();
      if (!n) return nullptr;
      return std::visit([](auto v) { return Json(v); }, n->value);
    }
    case Type::String:
      return std::string(text().value_or(""));
    case Type::Array: {
      Json out = Json::array();
      elements([&](JsonValue& element) { out.push_back(element.tree()); });
      return out;
    }
    case Type::Object: {
      // A key given twice keeps its last value, where duplicates are allowed.
      Json out = Json::object();
      members(
          [&](std::string_view key, JsonValue& value) { out[std::string(key)] = value.tree(); });
      return out;
    }
  }
  return nullptr;
}

Error read_error(const ReadFailure& failure, std::string_view text) {
  std::string description;
  switch (failure.kind) {
    case ReadFailure::Kind::NulByte:
      description = "NUL byte at offset " + std::to_string(failure.offset);
      break;
    case ReadFailure::Kind::TooDeep:
      description = "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
      break;
    case ReadFailure::Kind::DuplicateKey:
      description = "duplicate key \"" + failure.key + "\"";
      break;
    case ReadFailure::Kind::Syntax: {
      const std::string_view before = text.substr(0, std::min(failure.offset, text.size()));
      const std::size_t line =
          1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
      const std::size_t line_start = before.rfind('\n');
      const std::size_t column =
          1 + before.size() - (line_start == std::string_view::npos ? 0 : line_start + 1);
      description = "parse error at line " + std::to_string(line) + ", column " +
                    std::to_string(column) + ": " + failure.description;
      break;
    }
  }
  return Error::code("invalid_json").with_context(std::move(description));
}

}  // namespace j4::core::json
