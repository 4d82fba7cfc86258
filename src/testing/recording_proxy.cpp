/*
 * Runs a forward HTTP proxy whose ConnectionServer calls handle once per accepted connection.
 * handle reads the request head, records it under mutex_, and then either tunnels a CONNECT or
 * rewrites an absolute-URI request into origin form for its upstream. loopback_endpoint decides
 * both cases, and any target it rejects gets a 502 from refuse. Once upstream is open, pump copies
 * bytes both ways until one side closes or the server's stop flag is set. requests and targets
 * read copies of the record, so tests can call them while connections are still being served.
 */
#include "testing/recording_proxy.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <optional>

#include "core/util/text.hpp"
#include "testing/loopback_ports.hpp"

namespace j4::testing {
namespace {

struct Endpoint {
  std::string host;  // an address literal to connect to
  int port = 0;
};

// host[:port] of an authority; only loopback hosts give an endpoint.
std::optional<Endpoint> loopback_endpoint(std::string_view authority, int default_port) {
  std::string_view host = authority;
  std::string_view port_text;
  if (authority.starts_with("[")) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port_text = rest.substr(1);
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port_text = authority.substr(colon + 1);
  }
  int port = default_port;
  if (!port_text.empty()) {
    const auto [end, ec] =
        std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // from_chars must consume the whole text, so "80a" fails, and the range check rejects 0 and
    // anything above 65535.
    if (ec != std::errc() || end != port_text.data() + port_text.size() || port < 1 ||
        port > 65535) {
      return std::nullopt;
    }
  }
  if (core::equals_ignore_ascii_case(host, "localhost")) return Endpoint{"127.0.0.1", port};
  if (host == "::1") return Endpoint{"::1", port};
  if (host.starts_with("127.")) {
    // Only a dotted-quad literal; no names that merely start with "127.".
    int dots = 0;
    for (const char c : host) {
      if (c == '.') {
        ++dots;
      } else if (c < '0' || c > '9') {
        return std::nullopt;
      }
    }
    // Exactly three dots are required, so "127.1" falls through to nullopt.
    if (dots == 3) return Endpoint{std::string(host), port};
  }
  return std::nullopt;
}

// Copies bytes both ways until either side closes or the proxy stops.
void pump(int a, int b, const std::atomic<bool>& stop) {
  char buffer[16384];
  while (!stop.load()) {
    pollfd entries[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    // The 50 ms timeout bounds how long a stop request waits to be noticed while both sides are
    // idle.
    const int ready = ::poll(entries, 2, 50);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return;
    for (int i = 0; i < 2; ++i) {
      if (entries[i].revents == 0) continue;
      const int from = i == 0 ? a : b;
      const int to = i == 0 ? b : a;
      const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
      // A zero read is an orderly close and a negative one is an error; either one ends the whole
      // tunnel, not just one direction.
      if (got <= 0) return;
      if (!write_all(to, std::string_view(buffer, static_cast<std::size_t>(got)))) return;
    }
  }
}

void refuse(int fd) {
  // Content-Length: 0 plus Connection: close give the client a complete response and tell it the
  // socket will close.
  write_all(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

}  // namespace

// The callback captures this, so server_ must stop before the other members go; it is declared
// last and reset first in the destructor.
RecordingProxy::RecordingProxy()
    : server_(std::make_unique<ConnectionServer>(
          [this](int fd, const std::atomic<bool>& stop) { handle(fd, stop); })) {}

// Stops the server, and with it every running handle call, while mutex_ and requests_ still exist.
RecordingProxy::~RecordingProxy() { server_.reset(); }

int RecordingProxy::port() const { return server_->port(); }

std::string RecordingProxy::url() const { return "http://127.0.0.1:" + std::to_string(port()); }

// Returns a copy taken under the lock, so the caller can iterate while handlers keep appending.
std::vector<ProxiedRequest> RecordingProxy::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> RecordingProxy::targets() const {
  std::vector<std::string> out;
  for (const ProxiedRequest& request : requests()) out.push_back(request.target);
  return out;
}

// rest holds any bytes read past the blank line, such as a request body or the start of a
// tunnelled stream. It must be sent upstream before pumping, or those bytes would be lost.
void RecordingProxy::handle(int fd, const std::atomic<bool>& stop) {
  const std::string data = read_http_head(fd, stop);
  if (data.empty()) return;
  const auto head_end = data.find("\r\n\r\n");
  const std::string_view head(data.data(), head_end);
  const std::string_view rest(data.data() + head_end + 4, data.size() - head_end - 4);

  // Request line: METHOD SP TARGET SP VERSION.
  const auto line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  const auto first_space = line.find(' ');
  const auto second_space = line.find(' ', first_space + 1);
  // A request line without two spaces is refused before anything is recorded.
  if (first_space == std::string_view::npos || second_space == std::string_view::npos) {
    refuse(fd);
    return;
  }
  ProxiedRequest request;
  request.method = std::string(line.substr(0, first_space));
  request.target = std::string(line.substr(first_space + 1, second_space - first_space - 1));
  const std::string version(line.substr(second_space + 1));

  std::string forwarded_headers;
  // Every header is recorded as sent, but the hop-by-hop ones meant for the proxy are left out of
  // the forwarded copy, since a Connection: close is appended later. Lines without a colon are
  // neither recorded nor forwarded.
  if (line_end != std::string_view::npos) {
    std::string_view lines = head.substr(line_end + 2);
    while (!lines.empty()) {
      const auto end = lines.find("\r\n");
      const std::string_view header = lines.substr(0, end);
      lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 2);
      const auto colon = header.find(':');
      if (colon == std::string_view::npos) continue;
      std::string name(header.substr(0, colon));
      std::string_view value = header.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
      request.headers.emplace_back(name, std::string(value));
      if (core::equals_ignore_ascii_case(name, "Proxy-Connection") ||
          core::equals_ignore_ascii_case(name, "Connection") ||
          core::equals_ignore_ascii_case(name, "Keep-Alive") ||
          core::equals_ignore_ascii_case(name, "Proxy-Authorization")) {
        continue;
      }
      forwarded_headers.append(header).append("\r\n");
    }
  }
  {
    // The request is recorded before its target is checked, so a refused non-loopback target still
    // shows up in requests().
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }

  if (request.method == "CONNECT") {
    // CONNECT targets are "host:port", and 443 is used when the port is left out.
    const auto endpoint = loopback_endpoint(request.target, 443);
    Fd upstream = endpoint ? connect_to(endpoint->host, endpoint->port) : Fd();
    if (!upstream.valid()) {
      refuse(fd);
      return;
    }
    if (!write_all(fd, "HTTP/1.1 200 Connection established\r\n\r\n")) return;
    // Bytes the client sent after its CONNECT head go upstream first; after that the tunnel copies
    // in both directions.
    if (!rest.empty() && !write_all(upstream.get(), rest)) return;
    pump(fd, upstream.get(), stop);
    return;
  }

  constexpr std::string_view kScheme = "http://";
  if (request.target.size() <= kScheme.size() ||
      !core::equals_ignore_ascii_case(std::string_view(request.target).substr(0, kScheme.size()),
                                      kScheme)) {
    refuse(fd);
    return;
  }
  const std::string_view after_scheme = std::string_view(request.target).substr(kScheme.size());
  const auto path_start = after_scheme.find_first_of("/?");
  const std::string_view authority = after_scheme.substr(0, path_start);
  std::string path =
      path_start == std::string_view::npos ? "/" : std::string(after_scheme.substr(path_start));
  if (path.front() == '?') path.insert(0, "/");
  const auto endpoint = loopback_endpoint(authority, 80);
  Fd upstream = endpoint ? connect_to(endpoint->host, endpoint->port) : Fd();
  if (!upstream.valid()) {
    refuse(fd);
    return;
  }
  // The origin-form request keeps the client's method and version and forces Connection: close, so
  // each upstream connection carries one exchange.
  const std::string outgoing = request.method + " " + path + " " + version + "\r\n" +
                               forwarded_headers + "Connection: close\r\n\r\n";
  if (!write_all(upstream.get(), outgoing)) return;
  if (!rest.empty() && !write_all(upstream.get(), rest)) return;
  pump(fd, upstream.get(), stop);
}

}  // namespace j4::testing
