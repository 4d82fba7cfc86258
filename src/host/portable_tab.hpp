#pragma once
// What the Portable console tab does, apart from drawing it: enabling and
// disabling the host worker, the clicks of its two cards, and the per-frame
// handling of the worker (the stop rules, its events, the code's expiry).
// Everything here runs on the UI thread; the worker is reached only through
// the tab's WorkerHandle, whose commands never wait.
//
// The host stops (stop_portable_host) when the mesh snapshot is missing, its
// peer is not active, not paired or not under "open", or it names another
// peer than the host was started with; when the user disables it; when the
// worker says Ended; on unlink and when the window closes (the callers').

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/mesh_worker/mesh_messages.hpp"
#include "core/store/mesh_peer.hpp"
#include "core/util/clock.hpp"
#include "core/util/error.hpp"
#include "host/host_worker.hpp"
#include "host/portable_tab_state.hpp"
#include "portable/removable_drive.hpp"
#include "portable/worker_handle.hpp"

namespace j4::host {

// Starts a host worker over `config`; the system's is start_host_worker.
using HostWorkerStarter = std::function<core::Result<portable::WorkerHandle>(HostWorkerConfig)>;

// What the tab uses besides its state.
struct PortableHostServices {
  HostWorkerStarter start;
  // The drives offered for a console, also the ones the worker checks while
  // it prepares one.
  std::shared_ptr<const portable::DriveSource> drives;
  // The clock of the access code's age; null: the system clock.
  std::shared_ptr<const core::Clock> clock;
  // The console program that preparation copies.
  std::filesystem::path console_program;
};

// The system's services: start_host_worker, the drives of
// system_drive_source(`env`), the system clock, console_program_path().
PortableHostServices system_portable_host_services(const core::EnvLookup& env);

// "J4 Console.exe" in the folder of the running program; the bare name when
// the program's own path cannot be read.
std::filesystem::path console_program_path();

// True when the mesh snapshot lets the host run: there is one, and its peer
// is active, paired and under the "open" profile.
bool host_enrollment_usable(const core::mesh_worker::MeshStatus* status);

// The enable button: starts a host worker over a copy of `peer` and the
// tab's port (the drives of `services`, the rest the system's), remembers
// the peer id, stops a previous worker, keeps the new handle and lists the
// drives. A worker that cannot start leaves the host off, with the failure's
// portable text as the message.
void enable_portable_host(PortableTabState& tab, const core::store::MeshPeer& peer,
                          const PortableHostServices& services);

// Stops a running worker (portable::stop_portable_worker, at most 6 s),
// clears the access code and the busy flag (no Message of that worker can
// come any more), and sets the state back to {"state": "idle"} and the link
// status to "Audio off". Nothing when the host is off.
void stop_portable_host(PortableTabState& tab);

// The refresh button: the drives now, the first one selected.
void refresh_drives(PortableTabState& tab, const portable::DriveSource& drives);

// Whether the create button is enabled: not busy, a drive selected within
// the list, and a console name that is not blank.
bool can_create_console(const PortableTabState& tab);
// The create button: sends CreateConsole (a copy of the selected drive, the
// address, the trimmed name, `program`, the port), sets busy and shows
// "Preparing USB drive...". Nothing unless can_create_console.
void create_console(PortableTabState& tab, const std::filesystem::path& program);

// Whether the approve button is enabled: at least one box ticked.
bool can_approve(const PortableTabState& tab);
// The approve button: Approve for the state's "requestId" (empty when it is
// not a text) with the two boxes. Nothing unless can_approve.
void approve_request(PortableTabState& tab);
// The deny-or-end button: Stop, and the access code cleared.
void stop_request(PortableTabState& tab);

// What the port field's value is stored as: held to 0..65535, truncated.
std::uint16_t port_from_field(double value);

// What one frame's handling found.
struct PortableFrameResult {
  // A pending request other than the one shown before arrived: the caller
  // sets the status line and asks for the user's attention.
  bool new_request = false;
};

// The tab's step of the application's logic, once per frame: the stop rules
// against `status`; the worker's events, in order (State, Code at `now_ms`,
// Message, LinkStatus, Ended; a State other than "active" also sets the link
// status to "Audio off"; an empty Message clears the message unless a
// preparation is under way, and leaves busy alone); then the access code
// cleared once more than 119 whole seconds have passed since it came.
PortableFrameResult handle_portable_events(PortableTabState& tab,
                                           const core::mesh_worker::MeshStatus* status,
                                           std::int64_t now_ms);

// The access-request card by the state's "state".
enum class AccessCard : std::uint8_t {
  Pending,    // the device text, the two boxes, the approve button
  Approved,   // the code notice and the code
  Active,     // the mode line and the link status
  NoRequest,  // "No pending requests." ("idle", "closed", anything else)
};
AccessCard access_card(const PortableTabState& tab);

// "{device} is requesting access..." with the state's "label", or "Console"
// when that is not a text.
std::string requesting_device_text(const PortableTabState& tab);

// "Console authorized. Mode:", a blank and the mode's name.
std::string authorized_mode_text(const PortableTabState& tab);

}  // namespace j4::host
