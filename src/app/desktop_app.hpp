#pragma once
// DesktopApp: the desktop window's one application object. It owns the UI
// side of every screen and the UI ends of every worker channel; the window
// host calls logic, then draw, once per frame on the UI thread.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "account/account_link.hpp"
#include "account/link_settings.hpp"
#include "app/desktop_services.hpp"
#include "app/screen.hpp"
#include "app/screens/diagnostics_section.hpp"
#include "app/status_line.hpp"
#include "capture/capture_status.hpp"
#include "capture/captured_notification.hpp"
#include "capture/ingest_runtime.hpp"
#include "capture/local_history.hpp"
#include "capture/orvo_pairing.hpp"
#include "core/mesh_worker/mesh_runtime.hpp"
#include "core/store/ingest_config.hpp"
#include "core/store/local_store.hpp"
#include "core/util/channel.hpp"
#include "core/util/error.hpp"
#include "host/portable_tab_state.hpp"
#include "peer/mesh_pairing_form.hpp"
#include "peer/mesh_screen_view.hpp"
#include "relay/relay_pairing_form.hpp"
#include "relay/relay_runtime.hpp"
#include "ui/window_host.hpp"

namespace j4::app {

// How far ahead every frame asks for the next one, so that worker results
// show without user input.
inline constexpr std::chrono::milliseconds kIdleRepaintDelay{500};

// The last step of the start-up that DesktopApp::create's `on_step` is told.
inline constexpr std::string_view kWorkersStartedStep = "workers_started";

class DesktopApp final : public ui::Application {
 public:
  // Builds what the first frame shows: opens the UI thread's store
  // (creating the data directory and migrating it), reads the ORVO pairing,
  // starts the ingest thread, builds the pairing forms, probes the LAN
  // address, sets the portable defaults and reads the histories. The workers
  // wait for start_workers. Fails only when the database path, the store,
  // the ORVO pairing or the ingest thread cannot be had. `on_step`, when
  // given, is told each step as it ends (the start-up trace).
  static core::Result<std::unique_ptr<DesktopApp>> create(
      DesktopServices services, const std::function<void(std::string_view)>& on_step = {});
  // Starts what `services` offers, in this order: capture (its access check
  // first), relay worker, mesh worker, update check. A worker that does not
  // start is logged and left out. Only the first call starts anything; the
  // window host calls it through after_first_frame, once the first frame is
  // on the screen and before any input is handled, so no screen ever shows
  // a worker as missing that is only not started yet.
  void start_workers();
  // start_workers, then tells create's `on_step` kWorkersStartedStep.
  void after_first_frame(ui::FrameContext& frame) override;

  // Sends the mesh worker Shutdown (without waiting), shuts down a relay
  // worker and an ingest thread that on_exit did not take, and sets the
  // Account screen's cancel flag, so that a sign-in under way gives up.
  ~DesktopApp() override;
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  // Drains, without waiting and in this order, the capture channel (what it
  // holds goes to the ingest threads as one batch), the ingest threads'
  // events (rows stored or forwarded read the histories again, once), the
  // mesh events,
  // the relay messages and the portable host's events (after its stop
  // rules); then asks for a frame kIdleRepaintDelay ahead.
  void logic(ui::FrameContext& frame) override;
  // Takes at most one update-check result, applies the theme, draws the
  // navigation row and the current screen.
  void draw(ui::FrameContext& frame) override;
  // Stops the portable host's worker (at most 6 s), then the relay worker,
  // waiting at most relay::kRelayShutdownWait, then hands the ingest threads
  // what the capture channel still holds and lets them finish
  // (IngestRuntime::shutdown), then writes the database's log back into its
  // file (a failure there is only logged).
  void on_exit() override;

  // A click on the navigation row (also on the screen already shown): shows
  // `screen`, tells a running mesh worker the link state and reads the
  // histories again.
  void select_screen(Screen screen);
  // Replaces each history list with a fresh read; a failed read keeps its list
  // and reports the failure in the status line.
  void load_local_history();
  // Handles at most one published version from the update check.
  void take_update_result();

  // The Mesh screen's buttons; each sends its command to a running mesh
  // worker without waiting. "Salvar par" moves the credential out of the form
  // into the enrollment; "Remover par" leaves a blank form that later statuses
  // do not fill, or, when the worker did not take the command, keeps the form
  // and says so in the danger tone.
  void save_mesh_pair();
  void remove_mesh_pair();
  void sync_mesh_now();

  // The Account screen's state. A click there goes through account_event: the
  // account reducer changes the state, and what it asks for is carried out
  // here (starting the sign-in or the activation thread, or the unlink). A
  // thread that cannot be started counts as a failed attempt.
  account::AccountLinkState& account_link() { return account_; }
  void account_event(account::AccountEvent event);
  // The Account screen's unlink: stops the portable worker, then removes the
  // pair as "Remover par" does; when the worker did not take the command, the
  // status line shows the screen's failure text in the danger tone.
  void unlink_computer();

  // The System screen's buttons. Each hands its work to the ingest threads,
  // after every notification handed over before it; the outcome comes back
  // through logic() as a status line (and, as the button asks, an emptied
  // token field, a rebuilt form, a history read).
  // "Salvar & Ativar": refuses a device id of another part's entry.
  void save_orvo_pairing();
  // "Desparear".
  void unpair_orvo();
  // "Testar custo" / "Testar mensagem": a sample record straight to the
  // pipeline (no capture filter).
  void send_test_notification(std::string_view title, std::string_view text);

  const capture::CaptureStatus& capture_status() const { return capture_status_; }
  capture::OrvoPairingForm& orvo_form() { return orvo_form_; }

  Screen screen() const { return screen_; }
  StatusLine& status() { return status_; }
  const StatusLine& status() const { return status_; }
  const capture::LocalHistory& history() const { return history_; }
  const core::mesh_worker::MeshStatus* mesh_status() const { return mesh_status_.get(); }
  // What the Mesh screen shows of that status, built once when it arrived.
  const peer::MeshScreenView* mesh_view() const { return mesh_view_.get(); }
  const relay::RelayUiState* relay_state() const { return relay_state_.get(); }
  peer::MeshPairingForm& mesh_form() { return mesh_form_; }
  relay::RelayPairingForm& relay_form() { return relay_form_; }
  bool relay_form_filled() const { return relay_form_filled_; }
  // Set while a command handed to the relay worker waits for its notice.
  bool relay_command_pending() const { return relay_command_pending_; }
  // Hands `command` to the relay worker; whether it went becomes the
  // command-pending flag, except for Retry, whose result is not kept.
  void send_relay_command(relay::RelayCommand command);
  bool mesh_running() const { return mesh_.has_value(); }
  bool relay_running() const { return relay_.has_value(); }
  const std::optional<std::string>& published_version() const { return published_version_; }
  const host::PortableTabState& portable() const { return portable_; }
  // The Portable console tab's state and what its clicks use.
  host::PortableTabState& portable_tab() { return portable_; }
  const host::PortableHostServices& portable_host() const { return portable_host_; }
  const std::filesystem::path& database_path() const { return database_path_; }
  DiagnosticsSection& diagnostics() { return diagnostics_; }

 private:
  DesktopApp(std::filesystem::path database_path, core::store::LocalStore store,
             core::store::IngestConfig orvo);

  void drain_capture();
  void drain_ingest_events();
  // The ingest thread, or the failure `context` reported when there is none.
  capture::IngestRuntime* ingest_or_report(std::string_view context);
  void drain_mesh_events();
  // Sends the mesh worker Unpair and, when it took it, blanks the pairing
  // form; false when there is no worker or it has ended.
  bool unpair_mesh();
  // A status from the mesh worker: fills the pairing form the first time, then
  // replaces the held status and its view.
  void take_mesh_status(std::unique_ptr<core::mesh_worker::MeshStatus> status);
  void drain_relay_messages();
  // The tab's step: stop rules, worker events, the code's expiry; a new
  // request shows in the status line and asks for the user's attention.
  void handle_portable_events(ui::FrameContext& frame);

  // What start_workers starts; taken by its first call.
  struct PendingWorkers {
    std::function<capture::CaptureStatus()> check_access;
    std::function<core::Receiver<capture::CapturedNotification>()> capture;
    std::function<core::Result<relay::RelayRuntime>(const std::filesystem::path&)> relay;
    std::function<core::Result<core::mesh_worker::MeshRuntime>(const std::filesystem::path&)> mesh;
    std::function<core::Receiver<std::string>()> update_check;
  };

  std::filesystem::path database_path_;
  core::store::LocalStore store_;
  core::store::IngestConfig orvo_;
  std::optional<capture::IngestRuntime> ingest_;
  capture::CaptureStatus capture_status_ =
      capture::CaptureStatus::unavailable(capture::kSessionBusUnavailable);
  core::Receiver<capture::CapturedNotification> capture_;
  capture::OrvoPairingForm orvo_form_;

  std::optional<relay::RelayRuntime> relay_;
  std::unique_ptr<relay::RelayUiState> relay_state_;
  relay::RelayPairingForm relay_form_;
  bool relay_form_filled_ = false;
  bool relay_command_pending_ = false;
  std::optional<core::mesh_worker::MeshRuntime> mesh_;
  std::unique_ptr<core::mesh_worker::MeshStatus> mesh_status_;
  std::unique_ptr<peer::MeshScreenView> mesh_view_;
  peer::MeshPairingForm mesh_form_ = peer::init_mesh_pairing_form();

  core::Receiver<std::string> updates_;
  std::optional<std::string> published_version_;

  Screen screen_ = Screen::Account;
  StatusLine status_;
  capture::LocalHistory history_;
  host::PortableTabState portable_;
  host::PortableHostServices portable_host_;
  DiagnosticsSection diagnostics_;
  account::AccountLinkSettings account_link_settings_;
  account::AccountLinkState account_;
  std::optional<PendingWorkers> pending_workers_;
  std::function<void(std::string_view)> startup_step_;
};

}  // namespace j4::app
