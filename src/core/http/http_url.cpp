#include "core/http/http_url.hpp"

#include <curl/curl.h>

#include <charconv>
#include <memory>

#include "core/http/curl_library.hpp"
#include "core/util/text.hpp"

namespace j4::core::http {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_library()->url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return text;
}

// Reads one part; an absent part gives an empty text.
std::string url_part(const CurlLibrary& lib, CURLU* url, CURLUPart part, unsigned int flags = 0) {
  char* value = nullptr;
  if (lib.url_get(url, part, &value, flags) != CURLUE_OK || value == nullptr) return {};
  std::string out(value);
  lib.free(value);
  return out;
}

// libcurl accepts "http:/host" and "http:///host" as "http://host"; an address
// written that way has no authority of its own, so it is refused here.
bool has_authority(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = text.substr(0, colon);
  if (!equals_ignore_ascii_case(scheme, "http") && !equals_ignore_ascii_case(scheme, "https")) {
    return true;  // reported as a scheme problem below
  }
  const std::string_view rest = text.substr(colon + 1);
  if (rest.size() < 3 || rest[0] != '/' || rest[1] != '/') return false;
  const char first = rest[2];
  return first != '/' && first != '\\' && first != '?' && first != '#';
}

}  // namespace

std::string HttpUrl::origin() const { return scheme + "://" + host + ":" + std::to_string(port); }

std::expected<HttpUrl, std::string> parse_http_url(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) {
      return std::unexpected("the URL holds white space or a control character");
    }
  }
  if (!has_authority(text)) return std::unexpected("the URL has no host");

  const CurlLibrary* lib = curl_library();
  if (lib == nullptr) return std::unexpected("libcurl could not be loaded");
  // libcurl's own text of a URL can read differently again ("http://9%2e27"
  // becomes "http://9.27/", which reads as host 9.0.0.27): the URL is read
  // afresh until its text stays the same, and host and port come from that
  // last reading, so that every spelling of one address has one origin.
  constexpr int kMaxReadings = 4;
  UrlHandle url;
  std::string normalised(text);
  for (int reading = 0;; ++reading) {
    if (reading == kMaxReadings) return std::unexpected("the URL does not settle on one form");
    url.reset(lib->url());
    if (!url) return std::unexpected("out of memory while parsing the URL");
    const CURLUcode rc = lib->url_set(url.get(), CURLUPART_URL, normalised.c_str(), 0);
    if (rc != CURLUE_OK) {
      return std::unexpected(std::string("the URL does not parse: ") + lib->url_strerror(rc));
    }
    std::string next = url_part(*lib, url.get(), CURLUPART_URL);
    if (next.empty()) return std::unexpected("the URL does not parse");
    if (next == normalised) break;
    normalised = std::move(next);
  }

  HttpUrl out;
  out.scheme = lower_ascii(url_part(*lib, url.get(), CURLUPART_SCHEME));
  if (out.scheme != "http" && out.scheme != "https") {
    return std::unexpected("the URL's scheme is not http or https");
  }
  out.host = lower_ascii(url_part(*lib, url.get(), CURLUPART_HOST));
  if (out.host.empty()) return std::unexpected("the URL has no host");

  const std::string port = url_part(*lib, url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  int number = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (ec != std::errc() || end != port.data() + port.size() || number < 1 || number > 65535) {
    return std::unexpected("the URL's port is not in 1..65535");
  }
  out.port = number;
  out.url = std::move(normalised);
  return out;
}

}  // namespace j4::core::http
