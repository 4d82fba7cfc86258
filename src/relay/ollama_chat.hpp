#pragma once
// The "/api/chat" body and the reading of Ollama's chat replies, streamed
// (newline-delimited JSON) or not.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/json_reader.hpp"
#include "relay/relay_error_code.hpp"
#include "relay/relay_protocol.hpp"

namespace j4::relay {

// Longest streamed line (without its line feed) that is accepted: 1 MiB.
inline constexpr std::size_t kMaxChatLineBytes = 1'048'576;

struct ChatMessage {
  std::string role;  // "system" or "user"
  std::string content;
  friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

struct ChatRequest {
  std::string model;
  std::vector<ChatMessage> messages;
  bool stream = false;
  std::optional<std::int64_t> num_predict;
  std::optional<double> temperature;
  friend bool operator==(const ChatRequest&, const ChatRequest&) = default;
};

// The chat of a complete job: the system prompt first when the job has one
// (even an empty one), then the prompt.
ChatRequest build_chat_request(const CompleteRequest& job, bool stream);

// {"model", "messages", "stream", "options": {"num_predict"?, "temperature"?}}
// as compact JSON; "options" is always present.
std::string write_chat_body(const ChatRequest& request);

// The final values of a chat: read from the line (or reply) with "done": true.
struct ChatFinal {
  std::optional<std::string> stop_reason;  // "done_reason" when a string
  std::uint64_t tokens_in = 0;             // "prompt_eval_count"
  std::uint64_t tokens_out = 0;            // "eval_count"
  friend bool operator==(const ChatFinal&, const ChatFinal&) = default;
};

// Called after each non-empty piece of output with the piece and the whole
// output so far.
using DeltaCallback = std::function<void(std::string_view delta, std::string_view output)>;

// Longest streamed output accepted, as for a reply read whole: 10 MiB.
inline constexpr std::size_t kMaxChatOutputBytes = 10'485'760;
// Most bytes of a streamed reply read, whatever they hold: the same 10 MiB.
inline constexpr std::size_t kMaxChatStreamBytes = kMaxChatOutputBytes;

// TooLong: the line's content would take the output past kMaxChatOutputBytes.
enum class ChatLineStatus { Continue, Done, Error, TooLong };

struct ChatLineResult {
  ChatLineStatus status = ChatLineStatus::Continue;
  ChatFinal final;  // set when status is Done
};

// Reads one line of a streamed chat, in one pass: appends its content to
// `output` (and tells `on_delta`), reports Done on "done": true (with the
// final values) and Error on a non-empty "error". Blank lines and lines that
// are not JSON are skipped (Continue); a line that is not valid UTF-8 is read
// with its invalid sequences replaced by U+FFFD.
// Content that would make `output` longer than kMaxChatOutputBytes is not
// appended and reports TooLong.
ChatLineResult parse_chat_line(std::string_view line, std::string& output,
                               const DeltaCallback& on_delta);

// Splits a streamed chat body into lines as it arrives, whatever the pieces.
class ChatStreamParser {
 public:
  enum class State { Reading, Done, Failed };

  explicit ChatStreamParser(DeltaCallback on_delta = {});

  // Takes the next piece of the body. Stops at the first final or error
  // line; fails with OllamaBadResponse when a line, ended or not, passes
  // kMaxChatLineBytes (whatever the pieces), the output would pass
  // kMaxChatOutputBytes, or the body read would pass kMaxChatStreamBytes.
  State feed(std::string_view bytes);
  // The body ended: the rest is read as a last line; fails without a final line.
  State finish();

  State state() const { return state_; }
  // The failure's code when the state is Failed.
  RelayErrorCode error() const { return error_; }
  const std::string& output() const { return output_; }
  // The outcome once Done; the failure's code otherwise.
  std::expected<CompleteOutcome, RelayErrorCode> outcome() const;

 private:
  void handle_line(std::string_view line);
  void fail(RelayErrorCode code);

  DeltaCallback on_delta_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no line feed
  std::size_t read_ = 0;     // bytes of the body taken so far
  std::string output_;
  std::optional<ChatFinal> final_;
  State state_ = State::Reading;
  RelayErrorCode error_ = RelayErrorCode::OllamaBadResponse;
};

// Reads the reply of a chat that was not streamed: "message"."content" must
// be a string. Error: OllamaBadResponse.
std::expected<CompleteOutcome, RelayErrorCode> parse_chat_reply(core::json::JsonText body);

}  // namespace j4::relay
