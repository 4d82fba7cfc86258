/*
 * Implements the Portable console tab's behaviour on the UI thread. Enabling builds a
 * HostWorkerConfig from a mesh peer, starts a worker through the injected starter and keeps its
 * handle in the tab. The card buttons turn the tab's fields into worker commands through send,
 * which drops them when no worker runs. Each frame, handle_portable_events checks that the
 * snapshot still allows the host for the peer it started with, drains worker events through
 * apply_event until the queue is empty or Ended arrives, then expires an old access code. The
 * stops after a bad snapshot, after Ended and on a new enable all go through stop_portable_host,
 * which releases the worker and resets the request fields.
 */
#include "host/portable_tab.hpp"

#include <cmath>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/util/always_false.hpp"
#include "core/util/executable_path.hpp"
#include "core/util/text.hpp"
#include "portable/console_config.hpp"
#include "portable/portable_state.hpp"
#include "portable/portable_text.hpp"

namespace j4::host {
namespace {

using portable::PortableText;
namespace command = portable::command;
namespace event = portable::event;

// Compared against whole seconds of age, so a code stays until its age reaches 120 000 ms: 119 999
// ms gives 119, still shown; 120 000 ms gives 120, cleared.
constexpr std::int64_t kCodeShownSeconds = 119;

// Copies the localized view into an owned string so it can be stored in the tab's fields.
std::string text(PortableText id) { return std::string(portable::portable_text(id)); }

void send(PortableTabState& tab, portable::WorkerCommand command) {
  // A card's command while no worker runs goes nowhere.
  if (tab.worker) tab.worker->send(std::move(command));
}

// The null check inside host_enrollment_usable runs first, so status is only dereferenced when
// present; a usable snapshot that names a different peer than the one enabled still fails.
bool stop_rules_hold(const PortableTabState& tab, const core::mesh_worker::MeshStatus* status) {
  return host_enrollment_usable(status) && status->peer.peer_id == tab.host_peer_id;
}

// Applies one event; false once the worker ended.
bool apply_event(PortableTabState& tab, portable::WorkerEvent& event, std::int64_t now_ms,
                 PortableFrameResult& result) {
  // Each alternative returns true except Ended; the static_assert turns a new WorkerEvent
  // alternative into a compile error until it is handled here.
  return std::visit(
      [&](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, event::State>) {
          const std::string name = portable::state_name(e.state);
          // Request ids compare as JSON values against the previous state, so a pending request
          // after "idle" (no id) counts as new, and id 2 differs from id "2"; only a new request
          // unticks both boxes, so a repeated State keeps the user's choice.
          if (name == "pending" &&
              portable::request_id_value(e.state) != portable::request_id_value(tab.state)) {
            result.new_request = true;
            tab.allow_hear = false;
            tab.allow_play = false;
          }
          // The code belongs only to an approved request; any other state, including "active",
          // drops it at once.
          if (name != "approved") tab.access_code.clear();
          // Only an active request has a link line; the next one starts
          // without the last one's text.
          if (name != "active") tab.link_status = text(PortableText::AudioOff);
          tab.state = std::move(e.state);
        } else if constexpr (std::is_same_v<E, event::Code>) {
          tab.access_code = std::move(e.code);
          tab.code_time_ms = now_ms;
        } else if constexpr (std::is_same_v<E, event::Message>) {
          if (e.text.empty()) {
            // What no longer holds goes, but not the preparation's own
            // "Preparing USB drive...", whose outcome is still to come.
            if (!tab.busy) tab.message.clear();
          } else {
            tab.message = std::move(e.text);
            tab.busy = false;
          }
        } else if constexpr (std::is_same_v<E, event::LinkStatus>) {
          tab.link_status = std::move(e.text);
        } else if constexpr (std::is_same_v<E, event::Ended>) {
          // The loop in handle_portable_events must stop here: the stop has released the handle,
          // so later queued events are never read.
          stop_portable_host(tab);
          return false;
        } else {
          static_assert(core::kAlwaysFalse<E>, "unhandled alternative");
        }
        return true;
      },
      event);
}

}  // namespace

// The clock is left null, which PortableHostServices reads as the system clock.
PortableHostServices system_portable_host_services(const core::EnvLookup& env) {
  PortableHostServices services;
  services.start = start_host_worker;
  services.drives = portable::system_drive_source(env);
  services.console_program = console_program_path();
  return services;
}

std::filesystem::path console_program_path() {
  const std::filesystem::path name(portable::kConsoleProgramName);
  auto self = core::current_executable_path();
  // Without the program's own path the bare file name is returned.
  if (!self) return name;
  return self->parent_path() / name;
}

bool host_enrollment_usable(const core::mesh_worker::MeshStatus* status) {
  return status != nullptr && status->peer.active && status->peer.paired &&
         status->peer.profile == core::mesh::IsolationProfile::Open;
}

void enable_portable_host(PortableTabState& tab, const core::store::MeshPeer& peer,
                          const PortableHostServices& services) {
  HostWorkerConfig config;
  config.enrollment = peer;
  config.port = tab.port;
  config.drives = services.drives;
  tab.host_peer_id = peer.peer_id;
  // A missing starter is treated as a spawn failure, so it takes the same error path as a starter
  // that fails.
  auto started = services.start ? services.start(std::move(config))
                                : core::Result<portable::WorkerHandle>(
                                      std::unexpected(core::Error::code("thread_spawn_failed")));
  // Runs after the start attempt and whatever its outcome, so a failed enable also leaves any
  // earlier host stopped and the state idle.
  stop_portable_host(tab);
  if (!started) {
    // The error is turned into the portable message text; "thread_spawn_failed" gives the generic
    // failure text.
    tab.message = std::string(portable::portable_message_for_error(started.error()));
    return;
  }
  tab.worker.emplace(std::move(*started));
  // Only when a drive source exists; otherwise the previous list stays.
  if (services.drives) refresh_drives(tab, *services.drives);
}

void stop_portable_host(PortableTabState& tab) {
  if (!tab.worker) return;
  portable::stop_portable_worker(tab.worker);
  tab.access_code.clear();
  tab.busy = false;
  // Nothing of the ended worker's requests holds; a host enabled again shows
  // its own worker's state from its first turn on.
  tab.state = portable::idle_portable_state();
  tab.link_status = text(PortableText::AudioOff);
}

void refresh_drives(PortableTabState& tab, const portable::DriveSource& drives) {
  tab.drives = portable::list_removable_drives(drives);
  // The selection resets because the old index may point past or to another entry of the new list.
  tab.selected_drive = 0;
}

bool can_create_console(const PortableTabState& tab) {
  // The index check also covers an empty list, since 0 is not below size 0.
  return !tab.busy && tab.selected_drive < tab.drives.size() &&
         !core::trim(tab.console_name).empty();
}

void create_console(PortableTabState& tab, const std::filesystem::path& program) {
  if (!can_create_console(tab)) return;
  send(tab, command::CreateConsole{tab.drives[tab.selected_drive], tab.address,
                                   std::string(core::trim(tab.console_name)), program, tab.port});
  // Busy blocks a second create until a non-empty Message from the worker clears it.
  tab.busy = true;
  tab.message = text(PortableText::PreparingDrive);
}

bool can_approve(const PortableTabState& tab) { return tab.allow_hear || tab.allow_play; }

void approve_request(PortableTabState& tab) {
  if (!can_approve(tab)) return;
  send(tab, command::Approve{portable::request_id_text(tab.state), tab.allow_hear, tab.allow_play});
}

void stop_request(PortableTabState& tab) {
  send(tab, command::Stop{});
  tab.access_code.clear();
}

std::uint16_t port_from_field(double value) {
  // Catches zero, negatives and NaN, for which every comparison is false.
  if (!(value > 0)) return 0;  // also NaN
  if (value >= 65535) return 65535;
  // Values here lie in (0, 65535), so the truncated result fits: 1024.9 gives 1024, 0.5 gives 0,
  // 65534.99 gives 65534.
  return static_cast<std::uint16_t>(std::trunc(value));
}

PortableFrameResult handle_portable_events(PortableTabState& tab,
                                           const core::mesh_worker::MeshStatus* status,
                                           std::int64_t now_ms) {
  PortableFrameResult result;
  // Evaluated before draining, so a spoiled snapshot stops the host without taking any pending
  // events.
  if (!stop_rules_hold(tab, status)) {
    stop_portable_host(tab);
  } else if (tab.worker) {
    while (auto event = tab.worker->events.try_recv()) {
      if (!apply_event(tab, *event, now_ms, result)) break;
    }
  }
  // Runs after the events, so a Code and its expiry can both happen in one frame; a later
  // non-approved State or a stop clears the code without resetting code_time_ms, which then
  // expires harmlessly.
  if (tab.code_time_ms && (now_ms - *tab.code_time_ms) / 1000 > kCodeShownSeconds) {
    tab.access_code.clear();
    tab.code_time_ms.reset();
  }
  return result;
}

AccessCard access_card(const PortableTabState& tab) {
  const std::string name = portable::state_name(tab.state);
  if (name == "pending") return AccessCard::Pending;
  if (name == "approved") return AccessCard::Approved;
  if (name == "active") return AccessCard::Active;
  return AccessCard::NoRequest;
}

std::string requesting_device_text(const PortableTabState& tab) {
  // The is_object guard keeps find from running on arrays or scalars; a missing or non-string
  // label falls back to "Console".
  const auto label = tab.state.is_object() ? tab.state.find("label") : tab.state.end();
  const std::string device =
      label != tab.state.end() && label->is_string() ? label->get<std::string>() : "Console";
  return portable::fill_placeholders(PortableText::DeviceRequesting, "device", device);
}

std::string authorized_mode_text(const PortableTabState& tab) {
  const std::string mode = portable::mode_text(tab.state);
  // Any mode other than "receive" or "transmit", including a missing one, is shown as off.
  const PortableText name = mode == "receive"    ? PortableText::ModeReceive
                            : mode == "transmit" ? PortableText::ModeTransmit
                                                 : PortableText::ModeOff;
  return text(PortableText::AuthorizedMode) + " " + text(name);
}

}  // namespace j4::host
