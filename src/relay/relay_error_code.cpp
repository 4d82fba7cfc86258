/*
 * Maps each RelayErrorCode to its snake-case wire name with one switch case per enumerator. A
 * value outside the enumerators falls out of the switch and gets "bridge_error", the same name
 * that BridgeError has.
 */
#include "relay/relay_error_code.hpp"

namespace j4::relay {

std::string_view relay_error_code_name(RelayErrorCode code) {
  switch (code) {
    case RelayErrorCode::OllamaUnreachable:
      return "ollama_unreachable";
    case RelayErrorCode::OllamaTimeout:
      return "ollama_timeout";
    case RelayErrorCode::ModelNotFound:
      return "model_not_found";
    case RelayErrorCode::OllamaError:
      return "ollama_error";
    case RelayErrorCode::OllamaBadResponse:
      return "ollama_bad_response";
    case RelayErrorCode::ResultRejected:
      return "result_rejected";
    case RelayErrorCode::BridgeError:
      return "bridge_error";
    case RelayErrorCode::OllamaUrlNotLoopback:
      return "ollama_url_not_loopback";
    case RelayErrorCode::Unauthorized:
      return "unauthorized";
    case RelayErrorCode::RelayUnreachable:
      return "relay_unreachable";
    case RelayErrorCode::RelayError:
      return "relay_error";
  }
  return "bridge_error";
}

}  // namespace j4::relay
