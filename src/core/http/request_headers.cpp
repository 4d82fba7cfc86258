#include "core/http/request_headers.hpp"

#include <algorithm>

#include "core/util/text.hpp"

namespace j4::core::http {
namespace {

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  static constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
  return kExtra.find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char);
}

}  // namespace

bool is_valid_method(std::string_view method) { return is_token(method); }

bool is_sendable_header(const Header& header) {
  if (!is_token(header.name)) return false;
  return header.value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

std::vector<Header> merge_headers(const std::vector<Header>& defaults,
                                  const std::vector<Header>& request) {
  std::vector<Header> out;
  out.reserve(defaults.size() + request.size());
  for (const Header& header : defaults) {
    if (!has_header(request, header.name)) out.push_back(header);
  }
  out.insert(out.end(), request.begin(), request.end());
  return out;
}

bool has_header(const std::vector<Header>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const Header& header) {
    return equals_ignore_ascii_case(header.name, name);
  });
}

void remove_header(std::vector<Header>& headers, std::string_view name) {
  std::erase_if(headers,
                [&](const Header& header) { return equals_ignore_ascii_case(header.name, name); });
}

std::string curl_header_line(const Header& header) {
  if (header.value.empty()) return header.name + ";";
  return header.name + ": " + header.value;
}

void redact_header_values(std::string& text, const std::vector<Header>& headers) {
  constexpr std::size_t kShortest = 4;
  constexpr std::string_view kMark = "[redacted]";
  for (const Header& header : headers) {
    if (header.value.size() < kShortest) continue;
    for (auto at = text.find(header.value); at != std::string::npos;
         at = text.find(header.value, at + kMark.size())) {
      text.replace(at, header.value.size(), kMark);
    }
  }
}

}  // namespace j4::core::http
