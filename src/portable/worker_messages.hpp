#pragma once
// What a portable worker and its UI say to each other: commands from the UI,
// events from the worker. Both programs use the same vocabulary; each worker
// handles the commands that concern it and treats any other as if no command
// had come.

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "portable/portable_state.hpp"
#include "portable/removable_drive.hpp"

namespace j4::portable {

namespace command {

// Desktop: prepare a console on `drive`.
struct CreateConsole {
  RemovableDrive drive;
  std::string address;                    // this computer's address, as typed
  std::string label;                      // the console's name, trimmed
  std::filesystem::path executable_path;  // the console program to copy
  std::uint16_t port = 0;                 // the media link's port
};
// Desktop: approve a pending request with a new access code.
struct Approve {
  std::string request_id;
  bool allow_receive = false;
  bool allow_transmit = false;
};
// Both: end the request or session.
struct Stop {};
// Console: ask the desktop for access.
struct RequestAccess {};
// Console: redeem the code shown on the desktop.
struct Redeem {
  std::string request_id;
  std::string code;
};
// Console: choose the direction ("off", "receive" or "transmit").
struct SetMode {
  std::string request_id;
  std::string mode;
};
// Both: end the worker.
struct Shutdown {};

}  // namespace command

// The variant order is fixed.
using WorkerCommand =
    std::variant<command::CreateConsole, command::Approve, command::Stop, command::RequestAccess,
                 command::Redeem, command::SetMode, command::Shutdown>;

namespace event {

// The worker is about to finish; always its last event.
struct Ended {};
// The worker's session state now.
struct State {
  PortableState state;
};
// A new 8-digit access code (desktop only).
struct Code {
  std::string code;
};
// A text for the user in the process language.
struct Message {
  std::string text;
};
// The running session's media link status text.
struct LinkStatus {
  std::string text;
};

}  // namespace event

// The variant order is fixed.
using WorkerEvent =
    std::variant<event::Ended, event::State, event::Code, event::Message, event::LinkStatus>;

// True for the commands that advance the generation: Stop, SetMode, Shutdown.
bool advances_generation(const WorkerCommand& command);

}  // namespace j4::portable
