#include "relay/ollama_chat.hpp"

#include <algorithm>

#include "core/util/text.hpp"
#include "relay/json_numbers.hpp"

namespace j4::relay {

using core::json::Json;
using core::json::OrderedJson;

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
  body["options"] = std::move(options);
  return core::json::dump(body);
}

ChatFinal read_chat_final(const Json& object) {
  ChatFinal final;
  final.stop_reason = core::json::get_string(object, "done_reason");
  final.tokens_in = count_or_zero(core::json::member(object, "prompt_eval_count"));
  final.tokens_out = count_or_zero(core::json::member(object, "eval_count"));
  return final;
}

ChatLineResult parse_chat_line(std::string_view line, std::string& output,
                               const DeltaCallback& on_delta) {
  const std::string decoded = core::decode_utf8_lossy(line);
  const std::string_view text = core::trim(decoded);
  if (text.empty()) return {};
  auto parsed = core::json::parse_strict(text);
  if (!parsed) return {};  // not JSON: skipped
  const Json& value = *parsed;

  if (auto error = core::json::get_string(value, "error"); error && !error->empty()) {
    return {ChatLineStatus::Error, {}};
  }
  if (const Json* message = core::json::get_object(value, "message")) {
    if (auto content = core::json::get_string(*message, "content"); content && !content->empty()) {
      if (content->size() > kMaxChatOutputBytes - std::min(output.size(), kMaxChatOutputBytes)) {
        return {ChatLineStatus::TooLong, {}};
      }
      output += *content;
      if (on_delta) on_delta(*content, output);
    }
  }
  const Json* done = core::json::member(value, "done");
  if (done != nullptr && done->is_boolean() && done->get<bool>()) {
    return {ChatLineStatus::Done, read_chat_final(value)};
  }
  return {};
}

ChatStreamParser::ChatStreamParser(DeltaCallback on_delta) : on_delta_(std::move(on_delta)) {}

void ChatStreamParser::fail(RelayErrorCode code) {
  state_ = State::Failed;
  error_ = code;
}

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
  if (state_ != State::Reading) return state_;
  buffer_.append(bytes);
  std::size_t line_start = 0;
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
  if (state_ != State::Reading) return state_;
  buffer_.erase(0, line_start);
  scanned_ = buffer_.size();
  if (buffer_.size() > kMaxChatLineBytes) fail(RelayErrorCode::OllamaBadResponse);
  return state_;
}

ChatStreamParser::State ChatStreamParser::finish() {
  if (state_ != State::Reading) return state_;
  handle_line(buffer_);
  buffer_.clear();
  scanned_ = 0;
  if (state_ == State::Reading) fail(RelayErrorCode::OllamaBadResponse);  // no final line
  return state_;
}

std::expected<CompleteOutcome, RelayErrorCode> ChatStreamParser::outcome() const {
  if (state_ != State::Done || !final_) {
    return std::unexpected(state_ == State::Failed ? error_ : RelayErrorCode::OllamaBadResponse);
  }
  return CompleteOutcome{output_, final_->stop_reason, final_->tokens_in, final_->tokens_out};
}

std::expected<CompleteOutcome, RelayErrorCode> parse_chat_reply(std::string_view body) {
  auto parsed = core::json::parse_strict(body);
  if (!parsed) return std::unexpected(RelayErrorCode::OllamaBadResponse);
  const Json* message = core::json::get_object(*parsed, "message");
  auto content = message ? core::json::get_string(*message, "content") : std::nullopt;
  if (!content) return std::unexpected(RelayErrorCode::OllamaBadResponse);
  const auto final = read_chat_final(*parsed);
  return CompleteOutcome{std::move(*content), final.stop_reason, final.tokens_in, final.tokens_out};
}

}  // namespace j4::relay
