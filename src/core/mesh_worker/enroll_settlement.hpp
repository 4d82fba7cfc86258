#pragma once
// How an enrollment handed to the mesh worker by the Space activation is
// settled against the activation's deadline.
//
//   auto request = make_enroll_request(enrollment, core::steady_deadline_after(30s));  //
//   mesh_messages.hpp runtime.send(std::move(request.command)); bool saved =
//   await_enroll_reply(request.reply, *request.settlement);
//
// One atomic decides who wins: the worker moves it from pending to committing
// just before it commits the save; the activation thread moves it from pending
// to abandoned when its deadline passes. Whoever loses follows the winner: the
// worker rolls its save back and answers false, or the activation thread waits
// for the reply of the commit under way. So a save never lands after the
// activation has given up on it (and deleted the peer at the service).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "core/mesh_worker/mesh_enrollment.hpp"
#include "core/util/channel.hpp"

namespace j4::core::mesh_worker {

class EnrollSettlement {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit EnrollSettlement(TimePoint deadline) : deadline_(deadline) {}

  // When the activation stops waiting.
  TimePoint deadline() const { return deadline_; }

  // The worker, just before its commit: true when it may commit (pending became
  // committing); false when the activation abandoned the enrollment.
  bool begin_commit();
  // The activation at its deadline (the worker too, for an Enroll that arrives
  // late): true when the enrollment is abandoned, now or before; false when the
  // worker is committing it, whose reply is then on its way.
  bool abandon();

 private:
  enum class State : std::uint8_t { Pending, Committing, Abandoned };
  const TimePoint deadline_;
  std::atomic<State> state_{State::Pending};
};

// Waits for the worker's answer to an Enroll until the settlement's deadline.
// Past it, abandons the enrollment, or, when the worker is already committing,
// waits on for its answer. False when the enrollment was abandoned, the worker
// answered false, or the worker went away without answering.
bool await_enroll_reply(Receiver<bool>& reply, EnrollSettlement& settlement);

}  // namespace j4::core::mesh_worker
