#pragma once
// The UI's handle on the mesh worker: the sending end of its commands and the
// receiving end of its events. The application object holds one only while
// the worker thread runs (or ran); without one, mesh commands go nowhere.

#include <optional>
#include <utility>

#include "core/mesh_worker/mesh_messages.hpp"
#include "core/util/channel.hpp"

namespace j4::core::mesh_worker {

inline constexpr const char* kMeshRuntimeLogTarget = "j4_workspace_suite::mesh_runtime";

// The worker's ends of the two channels.
struct MeshWorkerChannels {
  Receiver<MeshCommand> commands;
  Sender<MeshWorkerEvent> events;
};

// A copyable sending end of the worker's commands, for threads besides the UI
// (the Space activation).
class MeshCommandSender {
 public:
  // Sends nothing: for a worker that never started.
  MeshCommandSender() = default;
  explicit MeshCommandSender(Sender<MeshCommand> commands) : commands_(std::move(commands)) {}

  // Hands `command` to the worker; true when it went. When the worker has
  // ended, the command is dropped with the error line "mesh worker is gone;
  // command dropped"; for a worker that never started, silently. Both give
  // false. Never waits (the channel is unbounded).
  bool send(MeshCommand command);

 private:
  friend class MeshRuntime;
  std::optional<Sender<MeshCommand>> commands_;
};

class MeshRuntime {
 public:
  MeshRuntime(Sender<MeshCommand> commands, Receiver<MeshWorkerEvent> events)
      : commands_(std::move(commands)), events_(std::move(events)) {}
  MeshRuntime(MeshRuntime&& other) noexcept;
  MeshRuntime& operator=(MeshRuntime&& other) noexcept;
  MeshRuntime(const MeshRuntime&) = delete;
  MeshRuntime& operator=(const MeshRuntime&) = delete;
  // Sends the worker Shutdown without waiting for it to end.
  ~MeshRuntime();

  // As MeshCommandSender::send.
  bool send(MeshCommand command) { return commands_.send(std::move(command)); }
  // Another sending end for a thread of its own.
  MeshCommandSender command_sender() const { return commands_; }

  // The worker's events; drained by the frame loop without waiting.
  Receiver<MeshWorkerEvent>& events() { return events_; }

  // A new pair of channels: the UI's handle and the worker's ends.
  static std::pair<MeshRuntime, MeshWorkerChannels> make();

 private:
  void shut_down();

  MeshCommandSender commands_;  // sends nothing once moved from
  Receiver<MeshWorkerEvent> events_;
};

}  // namespace j4::core::mesh_worker
