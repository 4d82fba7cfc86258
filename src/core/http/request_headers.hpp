#pragma once
// The request headers the client sends: checks, merging and libcurl's line form.

#include <string>
#include <string_view>
#include <vector>

#include "core/http/http_client.hpp"

namespace j4::core::http {

// True for a method that is a non-empty HTTP token.
bool is_valid_method(std::string_view method);

// True when the header can be sent as given: a non-empty token for a name and
// a value without CR, LF or NUL (which would let a value smuggle in headers).
bool is_sendable_header(const Header& header);

// The client's default headers followed by the request's own; a request header
// replaces every default header of the same name (ASCII case-insensitive).
std::vector<Header> merge_headers(const std::vector<Header>& defaults,
                                  const std::vector<Header>& request);

// True when a header of that name (ASCII case-insensitive) is in the list.
bool has_header(const std::vector<Header>& headers, std::string_view name);

// Removes every header of that name (ASCII case-insensitive).
void remove_header(std::vector<Header>& headers, std::string_view name);

// The line libcurl takes for the header: "Name: value", or "Name;" for an
// empty value (libcurl's form; "Name:" would remove the header instead).
std::string curl_header_line(const Header& header);

// Replaces every occurrence of a header value (of at least 4 characters: shorter
// ones are no secrets and would mangle the text) with "[redacted]".
void redact_header_values(std::string& text, const std::vector<Header>& headers);

}  // namespace j4::core::http
