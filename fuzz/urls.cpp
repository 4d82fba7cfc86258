// Addresses. The HTTP client's URL: an accepted URL reads back, from its own
// normalised text, as the same URL of the same origin (the redirect rules
// compare origins), and a refusal never repeats the URL. The relay's loopback
// rule: an address it calls loopback is one the HTTP client would only ever
// send to this computer.

#include <arpa/inet.h>

#include <array>

#include "core/http/http_url.hpp"
#include "core/util/text.hpp"
#include "fuzz_check.hpp"
#include "relay/http_url.hpp"
#include "relay/service_client.hpp"

namespace {

namespace http = j4::core::http;

bool is_lower_case(std::string_view text) {
  return std::ranges::none_of(text, [](char c) { return c >= 'A' && c <= 'Z'; });
}

void check_client_url(std::string_view text) {
  const auto url = http::parse_http_url(text);
  if (!url) {
    // The error texts are fixed; a long input without spaces cannot be one of their words.
    if (text.size() >= 16 && text.find(' ') == std::string_view::npos) {
      FUZZ_CHECK(url.error().find(text) == std::string::npos);
    }
    return;
  }
  FUZZ_CHECK(url->scheme == "http" || url->scheme == "https");
  FUZZ_CHECK(!url->host.empty() && is_lower_case(url->host));
  FUZZ_CHECK(url->port >= 1 && url->port <= 65535);
  const auto again = http::parse_http_url(url->url);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->url == url->url);
  FUZZ_CHECK(again->origin() == url->origin());
}

bool is_loopback_host(std::string host) {
  if (host == "localhost") return true;
  std::array<unsigned char, 16> address{};
  if (inet_pton(AF_INET, host.c_str(), address.data()) == 1) return address[0] == 127;
  if (host.size() < 2 || host.front() != '[' || host.back() != ']') return false;
  host = host.substr(1, host.size() - 2);
  if (inet_pton(AF_INET6, host.c_str(), address.data()) != 1) return false;
  const bool zero_prefix =
      std::all_of(address.begin(), address.begin() + 10, [](unsigned char b) { return b == 0; });
  const bool mapped = address[10] == 0xff && address[11] == 0xff && address[12] == 127;
  const bool one = address[10] == 0 && address[11] == 0 && address[12] == 0 && address[13] == 0 &&
                   address[14] == 0 && address[15] == 1;
  return zero_prefix && (mapped || one);
}

void check_loopback_rule(std::string_view text) {
  const auto host = j4::relay::parse_http_url(text);
  if (host) FUZZ_CHECK(is_lower_case(*host));
  if (!j4::relay::is_loopback_url(text)) return;
  FUZZ_CHECK(host.has_value());
  // What the bridge would request from that Ollama address.
  const auto url = http::parse_http_url(j4::relay::join_base_url(text, "/api/tags"));
  if (url) FUZZ_CHECK(is_loopback_host(url->host));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = j4::fuzz::as_text({data, size});
  check_client_url(text);
  check_loopback_rule(text);
  return 0;
}
