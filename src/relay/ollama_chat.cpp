/*
 * Builds the JSON body for Ollama's chat endpoint from a complete job and reads the chat replies,
 * either streamed as newline-delimited JSON or as one object. build_chat_request and
 * write_chat_body produce the request text. On the reply side, read_chat_fields reads one JSON
 * object in a single pass into ChatFields. parse_chat_line applies one line of that to a growing
 * output string and returns Continue, Done, Error or TooLong. ChatStreamParser takes body bytes in
 * arbitrary pieces, cuts complete lines, hands each to parse_chat_line and moves from Reading to
 * Done or Failed once. A caller feeds pieces, calls finish when the body ends and then reads
 * outcome; parse_chat_reply reads a reply that was not streamed.
 */
#include "relay/ollama_chat.hpp"

#include <algorithm>

#include "core/util/json.hpp"
#include "core/util/json_reader.hpp"
#include "core/util/text.hpp"
#include "relay/json_numbers.hpp"

namespace j4::relay {

using core::json::JsonValue;
using core::json::OrderedJson;

// A system message is added whenever job.system holds a value, even an empty text; num_predict and
// temperature keep their optional state, so an absent value later omits the key.
ChatRequest build_chat_request(const CompleteRequest& job, bool stream) {
  ChatRequest request;
  request.model = job.model_id;
  if (job.system) request.messages.push_back({"system", *job.system});
  request.messages.push_back({"user", job.prompt});
  request.stream = stream;
  request.num_predict = job.max_tokens_out;
  request.temperature = job.temperature;
  return request;
}

// The tests compare the exact output text, so keys must come out in insertion order: model,
// messages, stream, options.
std::string write_chat_body(const ChatRequest& request) {
  OrderedJson body = OrderedJson::object();
  body["model"] = request.model;
  OrderedJson messages = OrderedJson::array();
  for (const auto& m : request.messages) {
    OrderedJson message = OrderedJson::object();
    message["role"] = m.role;
    message["content"] = m.content;
    messages.push_back(std::move(message));
  }
  body["messages"] = std::move(messages);
  body["stream"] = request.stream;
  OrderedJson options = OrderedJson::object();
  if (request.num_predict) options["num_predict"] = *request.num_predict;
  if (request.temperature) options["temperature"] = *request.temperature;
  // "options" is written even when both optionals are absent, as an empty object.
  body["options"] = std::move(options);
  return core::json::dump(body);
}

namespace {

// What a chat line or reply holds of the members read.
struct ChatFields {
  bool error = false;                  // "error" is a non-empty text
  std::optional<std::string> content;  // "message"."content" when a text
  bool done = false;                   // "done" is true
  ChatFinal final;
};

// Reads `text` as one chat object in one pass; false when it is not JSON.
bool read_chat_fields(core::json::JsonText text, ChatFields& fields) {
  // Counts are held as raw JSON numbers and converted only after the pass; the tests show 12.9
  // reading as 12, 1e30 saturating to the largest uint64, and negative, non-numeric or non-finite
  // values reading as 0.
  std::optional<core::json::JsonNumber> tokens_in;
  std::optional<core::json::JsonNumber> tokens_out;
  const auto read = core::json::read_json(text, [&](JsonValue& root) {
    root.members([&](std::string_view key, JsonValue& value) {
      if (key == "error") {
        const auto error = value.text();
        // Only a non-empty string counts as an error; an empty text or an object leaves the line
        // usable.
        fields.error = error && !error->empty();
      } else if (key == "message") {
        // Only "content" inside "message" is read; a non-string content (such as 5) stays unset
        // and adds nothing.
        value.members([&](std::string_view field, JsonValue& item) {
          if (field != "content") return;
          if (const auto content = item.text()) fields.content.emplace(*content);
        });
      } else if (key == "done") {
        // Only JSON true ends the chat; the text "true" or any other type reads as not done.
        fields.done = value.boolean().value_or(false);
      } else if (key == "done_reason") {
        if (const auto reason = value.text()) fields.final.stop_reason.emplace(*reason);
      } else if (key == "prompt_eval_count") {
        tokens_in = value.number();
      } else if (key == "eval_count") {
        tokens_out = value.number();
      }
    });
  });
  fields.final.tokens_in = count_or_zero(tokens_in);
  fields.final.tokens_out = count_or_zero(tokens_out);
  // Members of the wrong type never fail the read; false means only that the text was not JSON.
  return read.has_value();
}

}  // namespace

ChatLineResult parse_chat_line(std::string_view line, std::string& output,
                               const DeltaCallback& on_delta) {
  ChatFields fields;
  // Trimming lets blank lines, surrounding spaces and the CR of a CRLF ending through without
  // breaking the JSON read.
  std::string_view text = core::trim(line);
  if (text.empty()) return {};
  // One pass over the line as it came; only a line that is not valid UTF-8
  // (which that pass refuses) is decoded with replacements and read again.
  std::string decoded;
  // The first pass reads the bytes as they came; only when it fails and the line is not valid
  // UTF-8 is a lossy copy read, so invalid JSON in valid UTF-8 is skipped at once.
  if (!read_chat_fields(text, fields)) {
    if (core::is_valid_utf8(line)) return {};  // not JSON: skipped
    decoded = core::decode_utf8_lossy(line);
    text = core::trim(decoded);
    // Clears whatever the failed first pass may have filled in before reading the decoded copy.
    fields = ChatFields{};
    if (text.empty() || !read_chat_fields(text, fields)) return {};
  }

  // An error line wins over content and "done" on the same line: nothing is appended and no final
  // values are kept.
  if (fields.error) return {ChatLineStatus::Error, {}};
  if (fields.content && !fields.content->empty()) {
    const std::string& content = *fields.content;
    // Headroom left under the bound, clamped by min so the subtraction cannot wrap: with output at
    // the bound minus 3, "abc" fits (3 > 3 is false) and a later "d" gets 1 > 0, TooLong. Refused
    // content is not cut to fit, and a "done" on that line is lost.
    if (content.size() > kMaxChatOutputBytes - std::min(output.size(), kMaxChatOutputBytes)) {
      return {ChatLineStatus::TooLong, {}};
    }
    output += content;
    // Called after appending, so the second argument already holds the piece; empty content never
    // reaches it.
    if (on_delta) on_delta(content, output);
  }
  // A final line may carry content too; it is appended before Done is reported.
  if (fields.done) return {ChatLineStatus::Done, fields.final};
  return {};
}

ChatStreamParser::ChatStreamParser(DeltaCallback on_delta) : on_delta_(std::move(on_delta)) {}

// Once Failed, feed and finish return at once, so the first failure's code is the one kept.
void ChatStreamParser::fail(RelayErrorCode code) {
  state_ = State::Failed;
  error_ = code;
}

// Continue results change nothing here; Done keeps the final values that outcome later returns.
void ChatStreamParser::handle_line(std::string_view line) {
  const auto result = parse_chat_line(line, output_, on_delta_);
  if (result.status == ChatLineStatus::Error) {
    fail(RelayErrorCode::OllamaError);
  } else if (result.status == ChatLineStatus::TooLong) {
    fail(RelayErrorCode::OllamaBadResponse);
  } else if (result.status == ChatLineStatus::Done) {
    final_ = result.final;
    state_ = State::Done;
  }
}

ChatStreamParser::State ChatStreamParser::feed(std::string_view bytes) {
  // Nothing is read after the final line or a failure; later error lines cannot change the result.
  if (state_ != State::Reading) return state_;
  // Lines without content cost a pass each and add nothing to the output:
  // what is read is bounded as the output is.
  if (bytes.size() > kMaxChatStreamBytes - read_) {
    fail(RelayErrorCode::OllamaBadResponse);
    return state_;
  }
  read_ += bytes.size();
  buffer_.append(bytes);
  std::size_t line_start = 0;
  // Starts the search past bytes already known to hold no line feed, so a long line arriving in
  // small pieces is not scanned again on every call; line_start is 0 because buffer_ begins with
  // the unfinished line.
  std::size_t pos = scanned_;
  while (state_ == State::Reading) {
    const auto nl = buffer_.find('\n', pos);
    if (nl == std::string::npos) break;
    // The bound holds for every line, however the pieces fell: a line that
    // came whole in one piece is refused as one that came in many.
    if (nl - line_start > kMaxChatLineBytes) {
      fail(RelayErrorCode::OllamaBadResponse);
      return state_;
    }
    handle_line(std::string_view(buffer_).substr(line_start, nl - line_start));
    line_start = nl + 1;
    pos = line_start;
  }
  // After Done or Failed the buffer is left as it is, since no later call reads it.
  if (state_ != State::Reading) return state_;
  // Drops the lines already handled; what remains is one line still waiting for its line feed.
  buffer_.erase(0, line_start);
  scanned_ = buffer_.size();
  // Fails on the unfinished rest at once, so an endless line is refused without waiting for its
  // line feed: kMaxChatLineBytes bytes with no line feed stay Reading, and one more byte fails.
  if (buffer_.size() > kMaxChatLineBytes) fail(RelayErrorCode::OllamaBadResponse);
  return state_;
}

ChatStreamParser::State ChatStreamParser::finish() {
  if (state_ != State::Reading) return state_;
  // The bytes after the last line feed are read as a final line; feed has already held them within
  // kMaxChatLineBytes, and an empty rest is skipped as a blank line.
  handle_line(buffer_);
  buffer_.clear();
  scanned_ = 0;
  // Reached when the body ended without any line with "done": true, including a body with no lines
  // at all.
  if (state_ == State::Reading) fail(RelayErrorCode::OllamaBadResponse);  // no final line
  return state_;
}

std::expected<CompleteOutcome, RelayErrorCode> ChatStreamParser::outcome() const {
  if (state_ != State::Done || !final_) {
    // A failure gives its recorded code; a parser still Reading, because finish was never called,
    // gives OllamaBadResponse.
    return std::unexpected(state_ == State::Failed ? error_ : RelayErrorCode::OllamaBadResponse);
  }
  return CompleteOutcome{output_, final_->stop_reason, final_->tokens_in, final_->tokens_out};
}

// The content must be a string but may be empty; "error" and "done" in a whole reply are not
// checked, so a reply with both content and an error still succeeds.
std::expected<CompleteOutcome, RelayErrorCode> parse_chat_reply(core::json::JsonText body) {
  ChatFields fields;
  if (!read_chat_fields(body, fields) || !fields.content) {
    return std::unexpected(RelayErrorCode::OllamaBadResponse);
  }
  return CompleteOutcome{std::move(*fields.content), std::move(fields.final.stop_reason),
                         fields.final.tokens_in, fields.final.tokens_out};
}

}  // namespace j4::relay
