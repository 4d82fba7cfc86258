/*
 * Plays back scripted replies to send and stream calls and records each call. Both go through
 * next_reply, which under the lock records the call and takes the next queued reply; if the queue
 * is empty it asks the handler outside the lock, and with no handler it fails as Unreachable. send
 * joins the chunks and checks the size limit, while stream hands the chunks to the reader and
 * stores how many it took. A reply's failure ends a call before any output, and failure_after_body
 * only after all of it.
 */
#include "testing/scripted_transport.hpp"

namespace j4::testing {

ScriptedReply ScriptedReply::ok(std::string body, std::uint16_t status) {
  ScriptedReply reply;
  reply.status = status;
  reply.chunks.push_back(std::move(body));
  return reply;
}

ScriptedReply ScriptedReply::pieces(std::vector<std::string> chunks, std::uint16_t status) {
  ScriptedReply reply;
  reply.status = status;
  reply.chunks = std::move(chunks);
  return reply;
}

ScriptedReply ScriptedReply::fail(relay::TransportClass kind, std::string message) {
  ScriptedReply reply;
  reply.failure = relay::ClassifiedError{std::move(message), kind};
  return reply;
}

void ScriptedTransport::push(ScriptedReply reply) {
  std::lock_guard lock(mutex_);
  replies_.push_back(std::move(reply));
}

void ScriptedTransport::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<RecordedCall> ScriptedTransport::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::size_t ScriptedTransport::pending_replies() const {
  std::lock_guard lock(mutex_);
  return replies_.size();
}

ScriptedReply ScriptedTransport::next_reply(const relay::HttpRequest& request, bool streamed,
                                            std::size_t& index) const {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    index = calls_.size();
    calls_.push_back(RecordedCall{request, streamed, 0});
    if (!replies_.empty()) {
      ScriptedReply reply = std::move(replies_.front());
      replies_.pop_front();
      return reply;
    }
    // Copied so the handler runs without mutex_ held; a handler that calls push or calls would
    // otherwise block on the lock it is already under.
    handler = handler_;
  }
  if (handler) return handler(request);
  return ScriptedReply::fail(relay::TransportClass::Unreachable, "no scripted reply");
}

void ScriptedTransport::set_delivered(std::size_t index, std::size_t delivered) const {
  std::lock_guard lock(mutex_);
  if (index < calls_.size()) calls_[index].chunks_delivered = delivered;
}

std::expected<relay::HttpResponse, relay::ClassifiedError> ScriptedTransport::send(
    const relay::HttpRequest& request) const {
  std::size_t index;
  ScriptedReply reply = next_reply(request, false, index);
  if (reply.failure) return std::unexpected(*reply.failure);
  relay::HttpResponse response;
  response.status = reply.status;
  for (const auto& chunk : reply.chunks) response.body += chunk;
  // The size check comes before failure_after_body, so an oversized joined body fails as Protocol
  // even when a later failure is also scripted.
  if (response.body.size() > relay::kMaxResponseBytes) {
    return std::unexpected(
        relay::ClassifiedError{"body over its size limit", relay::TransportClass::Protocol});
  }
  if (reply.failure_after_body) return std::unexpected(*reply.failure_after_body);
  return response;
}

std::expected<relay::StreamResponse, relay::ClassifiedError> ScriptedTransport::stream(
    const relay::HttpRequest& request, const relay::StreamReader& reader) const {
  std::size_t index;
  ScriptedReply reply = next_reply(request, true, index);
  if (reply.failure) return std::unexpected(*reply.failure);
  relay::StreamResponse head{reply.status};
  // A reader that refuses the status ends the call with chunks_delivered left at 0 and no
  // failure_after_body reported.
  if (reader.on_status && !reader.on_status(reply.status)) return head;
  std::size_t delivered = 0;
  for (const auto& chunk : reply.chunks) {
    // Counted before on_chunk, so the chunk that stops the reader is included: stopping at the
    // second of three chunks records 2.
    ++delivered;
    const bool more = !reader.on_chunk || reader.on_chunk(chunk);
    if (!more) {
      set_delivered(index, delivered);
      return head;
    }
  }
  set_delivered(index, delivered);
  if (reply.failure_after_body) return std::unexpected(*reply.failure_after_body);
  return head;
}

}  // namespace j4::testing
