#pragma once
// A transport for tests that answers from a script and records every request.
// Replies are taken from a queue in order; when the queue is empty the
// handler (if any) answers, else the call fails as Unreachable.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "relay/http_transport.hpp"

namespace j4::testing {

struct ScriptedReply {
  std::optional<relay::ClassifiedError> failure;  // the call fails before any reply
  std::uint16_t status = 200;
  // The body in the pieces a stream hands over; `send` joins them.
  std::vector<std::string> chunks;
  // A failure after the pieces were handed over (a broken stream).
  std::optional<relay::ClassifiedError> failure_after_body;

  static ScriptedReply ok(std::string body, std::uint16_t status = 200);
  static ScriptedReply pieces(std::vector<std::string> chunks, std::uint16_t status = 200);
  static ScriptedReply fail(relay::TransportClass kind, std::string message = "scripted failure");
};

struct RecordedCall {
  relay::HttpRequest request;  // `cancel` is kept as given
  bool streamed = false;
  // Pieces handed to the reader before it stopped or the body ended.
  std::size_t chunks_delivered = 0;
};

class ScriptedTransport final : public relay::HttpTransport {
 public:
  using Handler = std::function<ScriptedReply(const relay::HttpRequest&)>;

  void push(ScriptedReply reply);
  void set_handler(Handler handler);
  std::vector<RecordedCall> calls() const;
  std::size_t pending_replies() const;

  std::expected<relay::HttpResponse, relay::ClassifiedError> send(
      const relay::HttpRequest& request) const override;
  std::expected<relay::StreamResponse, relay::ClassifiedError> stream(
      const relay::HttpRequest& request, const relay::StreamReader& reader) const override;

 private:
  ScriptedReply next_reply(const relay::HttpRequest& request, bool streamed,
                           std::size_t& index) const;
  void set_delivered(std::size_t index, std::size_t delivered) const;

  mutable std::mutex mutex_;
  mutable std::deque<ScriptedReply> replies_;
  mutable std::vector<RecordedCall> calls_;
  Handler handler_;
};

}  // namespace j4::testing
