/*
 * Sorts the HTTP client's failures into the relay's three transport classes and builds the client
 * options that both agents share. classify_transport_error decides from the error's kind and its
 * while_connecting flag. ClassifiedError::display puts the class name before the message.
 */
#include "relay/http_transport.hpp"

#include <fmt/format.h>

namespace j4::relay {
std::string_view transport_class_name(TransportClass kind) {
  switch (kind) {
    case TransportClass::Unreachable:
      return "Unreachable";
    case TransportClass::Timeout:
      return "Timeout";
    case TransportClass::Protocol:
      return "Protocol";
  }
  // Reached only when `kind` holds a value outside the three enumerators, since every case above
  // returns.
  return "Unreachable";
}

std::string ClassifiedError::display() const {
  return fmt::format("{}: {}", transport_class_name(kind), message);
}

ClassifiedError classify_transport_error(const core::http::HttpError& error) {
  ClassifiedError out;
  // An empty detail falls back to the kind's name, so that even a bare error carries some
  // description.
  out.message =
      error.detail.empty() ? std::string(core::http::error_kind_name(error.kind)) : error.detail;
  using core::http::ErrorKind;
  switch (error.kind) {
    case ErrorKind::Timeout:
      // A connection that never stood in time is unreachable, not slow.
      out.kind = error.while_connecting ? TransportClass::Unreachable : TransportClass::Timeout;
      break;
    case ErrorKind::TooLarge:
    case ErrorKind::Protocol:
    case ErrorKind::Status:  // not produced: every status is returned as a reply
      out.kind = TransportClass::Protocol;
      break;
    case ErrorKind::InvalidUrl:
    case ErrorKind::Unreachable:
    case ErrorKind::Cancelled:
      out.kind = TransportClass::Unreachable;
      break;
  }
  return out;
}

core::http::ClientOptions http_agent_options(bool use_env_proxy) {
  core::http::ClientOptions options;
  options.user_agent = std::string(kRelayUserAgent);
  // Returning redirects, and not treating non-2xx as an error, hands every 3xx, 4xx and 5xx back
  // as a reply for the caller to judge.
  options.redirects = core::http::RedirectPolicy::Return;
  options.non_2xx_is_error = false;
  options.use_env_proxy = use_env_proxy;
  options.max_body_bytes = kMaxResponseBytes;
  return options;
}

}  // namespace j4::relay
