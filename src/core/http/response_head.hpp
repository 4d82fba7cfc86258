#pragma once
// Reading a reply's head from the header lines libcurl hands over one by one.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/http/http_client.hpp"

namespace j4::core::http {

class ResponseHeadReader {
 public:
  // Takes one raw line, CR LF included. A status line starts a new head (an
  // informational 1xx head is thus replaced by the next one); a line starting
  // with white space continues the previous value. Returns true for the blank
  // line that ends a head.
  bool add_line(std::string_view line);

  // Headers of the head being read, names as received, values trimmed.
  const std::vector<Header>& headers() const { return headers_; }
  std::vector<Header> take_headers() { return std::move(headers_); }

 private:
  std::vector<Header> headers_;
};

// The body length the head announces: Content-Length when it is a plain
// decimal number (equal in every copy) and no Transfer-Encoding is present;
// nothing otherwise.
std::optional<std::uint64_t> announced_body_length(const std::vector<Header>& headers);

}  // namespace j4::core::http
