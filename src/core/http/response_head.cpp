#include "core/http/response_head.hpp"

#include <charconv>

#include "core/http/request_headers.hpp"
#include "core/util/text.hpp"

namespace j4::core::http {
namespace {

std::string_view strip_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

std::string_view trim_ows(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool ResponseHeadReader::add_line(std::string_view raw) {
  const std::string_view line = strip_line_end(raw);
  if (line.empty()) return true;
  if (line.starts_with("HTTP/")) {
    headers_.clear();
    return false;
  }
  if (line.front() == ' ' || line.front() == '\t') {
    if (!headers_.empty()) {
      const std::string_view more = trim_ows(line);
      if (!more.empty()) {
        std::string& value = headers_.back().value;
        if (!value.empty()) value += ' ';
        value.append(more);
      }
    }
    return false;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  headers_.push_back(
      Header{std::string(line.substr(0, colon)), std::string(trim_ows(line.substr(colon + 1)))});
  return false;
}

std::optional<std::uint64_t> announced_body_length(const std::vector<Header>& headers) {
  if (has_header(headers, "Transfer-Encoding")) return std::nullopt;
  std::optional<std::uint64_t> length;
  for (const Header& header : headers) {
    if (!equals_ignore_ascii_case(header.name, "Content-Length")) continue;
    const std::string& text = header.value;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (length && *length != value) return std::nullopt;
    length = value;
  }
  return length;
}

}  // namespace j4::core::http
