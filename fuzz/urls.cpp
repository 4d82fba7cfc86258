// Addresses. The HTTP client's URL: an accepted URL reads back, from its own
// normalised text, as the same URL of the same origin (the redirect rules
// compare origins), and a refusal never repeats the URL. The relay's loopback
// rule: an address it calls loopback is one the HTTP client would only ever
// send to this computer, judged on the whole of its host. The credential rule:
// a credential goes only over TLS or to 127.0.0.1, and every address the
// portable client accepts is one it may send its credential to.

#include <arpa/inet.h>

#include <array>

#include "core/http/credential_url.hpp"
#include "core/http/http_url.hpp"
#include "core/util/text.hpp"
#include "fuzz_check.hpp"
#include "portable/portable_api_client.hpp"
#include "relay/address_text.hpp"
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
  // The C string readers below would judge only the text before a NUL.
  if (host.find('\0') != std::string::npos) return false;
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
  const auto host = j4::relay::written_host(text);
  if (host) FUZZ_CHECK(is_lower_case(*host));
  if (!j4::relay::is_loopback_url(text)) return;
  FUZZ_CHECK(host.has_value());
  // The relay's host comes without the brackets of an IPv6 literal.
  FUZZ_CHECK(is_loopback_host(*host) || is_loopback_host("[" + *host + "]"));
  // What the bridge would request from that Ollama address.
  const auto url = http::parse_http_url(j4::relay::join_base_url(text, "/api/tags"));
  if (url) FUZZ_CHECK(is_loopback_host(url->host));
}

void check_credential_rule(std::string_view text) {
  const bool may_send = http::may_send_credential_to(text);
  if (may_send) {
    const auto url = http::parse_http_url(text);
    FUZZ_CHECK(url.has_value());
    FUZZ_CHECK(url->scheme == "https" || url->host == "127.0.0.1");
  }
  if (j4::portable::check_portable_base_address(text)) FUZZ_CHECK(may_send);

  // The endpoint is the base without its trailing "/" and a fixed path: an
  // address the credential may go to, of the base's origin.
  const auto endpoint = j4::portable::portable_endpoint_url(text, "peer-1");
  if (!endpoint) return;
  FUZZ_CHECK(endpoint->ends_with("/public/v1/mesh/portable/peer-1"));
  FUZZ_CHECK(http::may_send_credential_to(*endpoint));
  std::string_view base = text;
  while (base.ends_with('/')) base.remove_suffix(1);
  FUZZ_CHECK(j4::portable::check_portable_base_address(base).has_value());
  const auto base_url = http::parse_http_url(base);
  const auto endpoint_url = http::parse_http_url(*endpoint);
  FUZZ_CHECK(base_url && endpoint_url && base_url->origin() == endpoint_url->origin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = j4::fuzz::as_text({data, size});
  check_client_url(text);
  check_loopback_rule(text);
  check_credential_rule(text);
  return 0;
}
