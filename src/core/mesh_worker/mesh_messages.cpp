/*
 * Builds an Enroll command together with the activation's ends of it.
 */
#include "core/mesh_worker/mesh_messages.hpp"

namespace j4::core::mesh_worker {

EnrollRequest make_enroll_request(MeshEnrollment enrollment, EnrollSettlement::TimePoint deadline) {
  auto [reply_tx, reply_rx] = make_channel<bool>();
  // Shared by the command and the activation, so both settle on the same atomic, whichever
  // outlives the other.
  auto settlement = std::make_shared<EnrollSettlement>(deadline);
  return {mesh_command::Enroll{std::move(enrollment), std::move(reply_tx), settlement},
          std::move(reply_rx), settlement};
}

}  // namespace j4::core::mesh_worker
