// The reply head, line by line as libcurl hands it over: a line ends the head
// exactly when it is blank; the headers read have a name and a trimmed value;
// LF and CR LF line ends read alike; an announced length is only ever one that
// every Content-Length copy spells in digits, with no Transfer-Encoding.

#include "core/http/response_head.hpp"

#include <algorithm>
#include <vector>

#include "core/http/request_headers.hpp"
#include "core/util/text.hpp"
#include "fuzz_check.hpp"

namespace {

namespace http = j4::core::http;

// The input's lines, each with its line feed (the last one may have none).
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto length = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

bool is_blank_line(std::string_view line) {
  return std::ranges::all_of(line, [](char c) { return c == '\r' || c == '\n'; });
}

bool is_ows(char c) { return c == ' ' || c == '\t'; }

struct Read {
  std::vector<bool> ends;
  std::vector<http::Header> headers;
};

Read read_head(const std::vector<std::string>& lines) {
  Read out;
  http::ResponseHeadReader reader;
  for (const auto& line : lines) out.ends.push_back(reader.add_line(line));
  out.headers = reader.headers();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto lines = lines_of(j4::fuzz::as_text({data, size}));
  std::vector<std::string> as_given(lines.begin(), lines.end());
  std::vector<std::string> with_cr;
  for (std::string_view line : lines) {
    std::string copy(line);
    if (copy.ends_with('\n') && !copy.ends_with("\r\n")) copy.insert(copy.size() - 1, "\r");
    with_cr.push_back(std::move(copy));
  }

  const Read read = read_head(as_given);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    FUZZ_CHECK(read.ends[i] == is_blank_line(lines[i]));
  }
  for (const auto& header : read.headers) {
    FUZZ_CHECK(!header.name.empty());
    FUZZ_CHECK(header.name.find(':') == std::string::npos);
    FUZZ_CHECK(!is_ows(header.name.front()));
    FUZZ_CHECK(header.value.empty() ||
               (!is_ows(header.value.front()) && !is_ows(header.value.back())));
  }

  const Read crlf = read_head(with_cr);
  FUZZ_CHECK(crlf.ends == read.ends);
  FUZZ_CHECK(crlf.headers == read.headers);

  if (const auto length = http::announced_body_length(read.headers)) {
    FUZZ_CHECK(!http::has_header(read.headers, "Transfer-Encoding"));
    bool seen = false;
    for (const auto& header : read.headers) {
      if (!j4::core::equals_ignore_ascii_case(header.name, "Content-Length")) continue;
      seen = true;
      FUZZ_CHECK(!header.value.empty());
      FUZZ_CHECK(std::ranges::all_of(header.value, [](char c) { return c >= '0' && c <= '9'; }));
    }
    FUZZ_CHECK(seen);
  }
  return 0;
}
