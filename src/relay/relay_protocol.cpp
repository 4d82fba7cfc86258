/*
 * Maps a call path to its time-outs, a model status to its wire name, and any job request to its
 * model id.
 */
#include "relay/relay_protocol.hpp"

namespace j4::relay {

RequestTimeouts relay_call_timeouts(std::string_view path) {
  using namespace std::chrono_literals;
  RequestTimeouts timeouts;
  timeouts.global = path == kClaimPath ? core::Millis(45s) : core::Millis(15s);
  timeouts.connect = core::Millis(10s);
  return timeouts;
}

std::string_view model_status_name(ModelStatus status) {
  return status == ModelStatus::Downloading ? "downloading" : "ready";
}

const std::string& job_model_id(const JobRequest& request) {
  // Every JobRequest alternative has a model_id member, so one generic lambda serves all three.
  return std::visit([](const auto& r) -> const std::string& { return r.model_id; }, request);
}

}  // namespace j4::relay
