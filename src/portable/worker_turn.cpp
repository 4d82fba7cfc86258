#include "portable/worker_turn.hpp"

#include "portable/portable_text.hpp"

namespace j4::portable {

void post_stop(PortableApiClient& client, core::json::Json request_id) {
  (void)portable_api_call(client,
                          core::json::Json{{"op", "stop"}, {"requestId", std::move(request_id)}});
}

void stop_named_request(PortableApiClient& client, const PortableState& state) {
  if (auto request_id = core::json::get_string(state, "requestId")) post_stop(client, *request_id);
}

SessionTurnContext worker_turn_context(SessionRole role, bool accepted,
                                       std::uint64_t generation_snapshot,
                                       const SharedGeneration& generation, const core::Clock* clock,
                                       PortableApiClient& client) {
  SessionTurnContext context;
  context.role = role;
  context.accepted = accepted;
  context.generation_snapshot = generation_snapshot;
  context.generation_now = generation ? generation->load() : generation_snapshot;
  context.clock = clock;
  context.post_stop = [&client](core::json::Json request_id) {
    post_stop(client, std::move(request_id));
  };
  return context;
}

std::optional<std::string> link_status_after_turn(const std::optional<MediaSession>& session,
                                                  const PortableState& state) {
  if (session) return session->link_status->get();
  if (state_name(state) == "active") return std::string(portable_text(PortableText::AudioOff));
  return std::nullopt;
}

}  // namespace j4::portable
