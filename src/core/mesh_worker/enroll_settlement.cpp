#include "core/mesh_worker/enroll_settlement.hpp"

namespace j4::core::mesh_worker {

bool EnrollSettlement::begin_commit() {
  State expected = State::Pending;
  return state_.compare_exchange_strong(expected, State::Committing) ||
         expected == State::Committing;
}

bool EnrollSettlement::abandon() {
  State expected = State::Pending;
  return state_.compare_exchange_strong(expected, State::Abandoned) || expected == State::Abandoned;
}

bool await_enroll_reply(Receiver<bool>& reply, EnrollSettlement& settlement) {
  if (auto answer = reply.recv_until(settlement.deadline())) return *answer;
  if (reply.is_closed()) return false;  // the worker dropped the command unanswered
  if (settlement.abandon()) return false;
  // The commit is under way: its answer follows at once.
  return reply.recv().value_or(false);
}

}  // namespace j4::core::mesh_worker
