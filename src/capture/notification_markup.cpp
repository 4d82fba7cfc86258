#include "capture/notification_markup.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/util/text.hpp"

namespace j4::capture {
namespace {

// Deeper nesting than any notification needs is refused as not markup.
constexpr std::size_t kMaxDepth = 32;

constexpr std::array<std::string_view, 5> kTags{"b", "i", "u", "a", "img"};

constexpr std::array<std::pair<std::string_view, char>, 5> kNamedEntities{
    {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}}};

bool is_tag_name(std::string_view name) {
  for (std::string_view tag : kTags) {
    if (tag == name) return true;
  }
  return false;
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == ':';
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads the entity that starts at body[pos] == '&' and appends its character;
// moves pos past the ';'. False when it is not a known entity.
bool read_entity(std::string_view body, std::size_t& pos, std::string& out) {
  const std::size_t end = body.find(';', pos);
  if (end == std::string_view::npos || end - pos > 12) return false;
  const std::string_view name = body.substr(pos + 1, end - pos - 1);
  pos = end + 1;
  for (const auto& [entity, character] : kNamedEntities) {
    if (name == entity) {
      out += character;
      return true;
    }
  }
  if (name.size() < 2 || name.front() != '#') return false;
  std::string_view digits = name.substr(1);
  int base = 10;
  if (digits.front() == 'x') {
    digits.remove_prefix(1);
    base = 16;
  }
  std::uint32_t code = 0;
  const auto [last, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), code, base);
  if (digits.empty() || error != std::errc() || last != digits.data() + digits.size()) {
    return false;
  }
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
  core::append_utf8(out, static_cast<char32_t>(code));
  return true;
}

// Reads the tag that starts at body[pos] == '<' and moves pos past its '>'.
// False when it is not a tag of the subset or does not close the open one.
bool read_tag(std::string_view body, std::size_t& pos, std::vector<std::string_view>& open) {
  std::size_t i = pos + 1;
  const bool closing = i < body.size() && body[i] == '/';
  if (closing) ++i;
  const std::size_t name_start = i;
  while (i < body.size() && is_name_char(body[i])) ++i;
  const std::string_view name = body.substr(name_start, i - name_start);
  if (!is_tag_name(name)) return false;
  if (closing) {
    while (i < body.size() && is_xml_space(body[i])) ++i;
    if (i >= body.size() || body[i] != '>' || open.empty() || open.back() != name) return false;
    open.pop_back();
    pos = i + 1;
    return true;
  }
  // Attributes: blank, name, optional blank, "=", optional blank, a quoted value.
  for (;;) {
    const std::size_t before_blank = i;
    while (i < body.size() && is_xml_space(body[i])) ++i;
    if (i >= body.size()) return false;
    if (body[i] == '>' || body[i] == '/') break;
    if (i == before_blank) return false;
    const std::size_t attribute = i;
    while (i < body.size() && is_name_char(body[i])) ++i;
    if (i == attribute) return false;
    while (i < body.size() && is_xml_space(body[i])) ++i;
    if (i >= body.size() || body[i] != '=') return false;
    ++i;
    while (i < body.size() && is_xml_space(body[i])) ++i;
    if (i >= body.size() || (body[i] != '"' && body[i] != '\'')) return false;
    const std::size_t value_end = body.find(body[i], i + 1);
    if (value_end == std::string_view::npos) return false;
    if (body.substr(i + 1, value_end - i - 1).find('<') != std::string_view::npos) return false;
    i = value_end + 1;
  }
  const bool empty_element = body[i] == '/';
  if (empty_element) {
    ++i;
    if (i >= body.size() || body[i] != '>') return false;
  }
  pos = i + 1;
  // img is empty whether or not it is written as <img/>.
  if (!empty_element && name != "img") {
    if (open.size() >= kMaxDepth) return false;
    open.push_back(name);
  }
  return true;
}

}  // namespace

std::optional<std::string> markup_text_content(std::string_view body) {
  std::string text;
  text.reserve(body.size());
  std::vector<std::string_view> open;
  std::size_t pos = 0;
  while (pos < body.size()) {
    const char c = body[pos];
    if (c == '<') {
      if (!read_tag(body, pos, open)) return std::nullopt;
    } else if (c == '&') {
      if (!read_entity(body, pos, text)) return std::nullopt;
    } else {
      // The text up to the next tag or entity, in one piece.
      const std::size_t end = std::min(body.find_first_of("<&", pos), body.size());
      text.append(body.substr(pos, end - pos));
      pos = end;
    }
  }
  if (!open.empty()) return std::nullopt;
  return text;
}

std::string notification_body_text(std::string_view body) {
  if (auto text = markup_text_content(body)) return std::move(*text);
  return std::string(body);
}

}  // namespace j4::capture
