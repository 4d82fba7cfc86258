#pragma once
// The failure vocabulary of the relay bridge: sent to the relay service in
// failed job results and shown in events and in the bridge's status.

#include <string_view>

namespace j4::relay {

enum class RelayErrorCode {
  OllamaUnreachable = 0,
  OllamaTimeout = 1,
  ModelNotFound = 2,
  OllamaError = 3,
  OllamaBadResponse = 4,
  ResultRejected = 5,
  BridgeError = 6,
  OllamaUrlNotLoopback = 7,
  Unauthorized = 8,
  RelayUnreachable = 9,
  RelayError = 10,
};

// Snake-case wire name: "ollama_unreachable", ..., "relay_error".
std::string_view relay_error_code_name(RelayErrorCode code);

}  // namespace j4::relay
