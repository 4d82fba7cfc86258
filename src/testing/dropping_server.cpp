/*
 * A loopback HTTP/1.1 server built on ConnectionServer that reads whole requests and ends some
 * connections without replying. serve handles one connection at a time: read_request takes the
 * head and a Content-Length body, the request is recorded under the mutex, and then either a
 * global count or the position on the connection decides between a 200 reply and a drop. When
 * asked, the drop ends in a reset instead of a close.
 */
#include "testing/dropping_server.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <optional>

#include "core/util/text.hpp"

namespace j4::testing {
namespace {

// The Content-Length of a request head (0 without one).
std::size_t content_length(std::string_view head) {
  std::size_t length = 0;
  std::size_t start = head.find("\r\n");
  // Starts past the request line; each pass takes the text between one CRLF and the next. The last
  // header ends at the head's final CRLF, which leaves start + 2 at the end and stops the loop.
  while (start != std::string_view::npos && start + 2 < head.size()) {
    const std::size_t end = head.find("\r\n", start + 2);
    const std::string_view line = head.substr(start + 2, end - start - 2);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos &&
        core::equals_ignore_ascii_case(line.substr(0, colon), "Content-Length")) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      // A later Content-Length line overrides an earlier one; a value from_chars cannot parse
      // leaves the previous length.
      std::from_chars(value.data(), value.data() + value.size(), length);
    }
    start = end;
  }
  return length;
}

// Reads one request, head and body; nothing when the peer closed first or
// the server is going away.
std::optional<DroppingServer::Seen> read_request(int fd, const std::atomic<bool>& stop) {
  std::string data = read_http_head(fd, stop);
  if (data.empty()) return std::nullopt;
  const std::size_t head_end = data.find("\r\n\r\n");
  // head_end + 2 keeps the last header line's CRLF, so content_length finds where it ends.
  const std::size_t length = content_length(std::string_view(data).substr(0, head_end + 2));
  // Bytes already read past the blank line are the start of the body.
  std::string body = data.substr(head_end + 4);
  char buffer[4096];
  while (body.size() < length) {
    if (wait_readable(fd, stop) != WaitResult::Ready) return std::nullopt;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    // EINTR retries the read; any other error, or the peer closing, abandons the request.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    body.append(buffer, static_cast<std::size_t>(got));
  }
  return DroppingServer::Seen{data.substr(0, data.find("\r\n")), std::move(body)};
}

}  // namespace

DroppingServer::DroppingServer(Unanswered which, RawEnding ending)
    : which_(which),
      ending_(ending),
      server_(std::make_unique<ConnectionServer>(
          [this](int fd, const std::atomic<bool>& stop) { serve(fd, stop); })) {}

std::vector<DroppingServer::Seen> DroppingServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void DroppingServer::serve(int fd, const std::atomic<bool>& stop) {
  for (std::size_t on_connection = 1;; ++on_connection) {
    auto request = read_request(fd, stop);
    if (!request) return;
    const bool head = request->line.starts_with("HEAD ");
    std::size_t number = 0;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(*request));
      number = requests_.size();
    }
    // AllButTheFirst counts requests across all connections and answers only the very first.
    // SecondOnAConnection answers the first request on each connection and drops the second, which
    // ends that connection.
    const bool answer = which_ == Unanswered::AllButTheFirst ? number == 1 : on_connection != 2;
    if (!answer) {
      if (ending_ == RawEnding::Reset) {
        // With a zero linger the close that follows sends a reset, not a FIN.
        const linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      }
      return;  // the connection server closes the socket
    }
    const std::string_view reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    // For a HEAD request the "ok" body is cut off while Content-Length: 2 stays; a failed write
    // ends the connection.
    if (!write_all(fd, head ? reply.substr(0, reply.size() - 2) : reply)) return;
  }
}

}  // namespace j4::testing
