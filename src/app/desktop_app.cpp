/*
 * Builds and runs the desktop window's application object. create opens the store, reads the ORVO
 * pairing and starts the ingest thread, while the other workers wait in pending_workers_ until
 * after_first_frame calls start_workers. Each frame, logic takes what the capture, ingest, mesh
 * and relay channels hold without blocking, and folds it into the status line, the forms and the
 * histories that the screens read. The button handlers send jobs or commands down those channels,
 * and their outcomes return as events in a later frame.
 */
#include "app/desktop_app.hpp"

#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "app/ui_text.hpp"
#include "capture/system_view.hpp"
#include "core/log/log.hpp"
#include "core/util/always_false.hpp"
#include "host/portable_tab.hpp"
#include "portable/media_session.hpp"
#include "relay/relay_notice.hpp"
#include "release/app_dirs.hpp"
#include "release/build_version.hpp"
#include "ui/theme_mode.hpp"

namespace j4::app {

core::Result<std::unique_ptr<DesktopApp>> DesktopApp::create(
    DesktopServices services, const std::function<void(std::string_view)>& on_step) {
  const auto step = [&](std::string_view name) {
    if (on_step) on_step(name);
  };
  ui::set_theme_preference(ui::ThemePreference::FollowSystem);

  // Each failure returns the underlying error unchanged, and nothing after it is built.
  auto database = release::database_path(services.env);
  if (!database) return std::unexpected(std::move(database.error()));
  auto store = core::store::open_local_store(*database);
  if (!store) return std::unexpected(std::move(store.error()));
  step("store_open");
  auto orvo = core::store::load_ingest_config(*store);
  if (!orvo) return std::unexpected(std::move(orvo.error()));
  step("ingest_config_read");

  // The constructor is private, so std::make_unique cannot reach it, and the raw new is owned at
  // once.
  std::unique_ptr<DesktopApp> app(
      new DesktopApp(std::move(*database), std::move(*store), std::move(*orvo)));

  // Without an ingest factory, ingest_ stays empty. drain_capture then submits nothing, and the
  // System buttons report ingest_worker_not_running.
  if (services.ingest) {
    auto ingest = services.ingest(app->database_path_, app->orvo_);
    if (!ingest) return std::unexpected(std::move(ingest.error()));
    app->ingest_.emplace(std::move(*ingest));
  }
  step("ingest_thread");
  // The worker factories are only stored here; none of them runs until start_workers takes them.
  app->pending_workers_.emplace(PendingWorkers{
      std::move(services.check_access), std::move(services.capture), std::move(services.relay),
      std::move(services.mesh), std::move(services.update_check)});
  app->relay_form_ = relay::blank_relay_pairing_form();
  app->orvo_form_ = capture::orvo_pairing_form(app->orvo_);
  // When no lan_address service is given, the portable tab starts with an empty address.
  app->portable_ = host::initial_portable_tab_state(services.lan_address ? services.lan_address()
                                                                         : std::string());
  app->portable_host_ = std::move(services.portable_host);
  step("forms_and_lan_address");

  app->diagnostics_.env = services.env;
  app->diagnostics_.open = std::move(services.open_external);
  app->account_link_settings_ = std::move(services.account_link);

  app->load_local_history();
  step("local_history_read");
  // The callback is kept only after every step has succeeded, so a failed create never reports
  // kWorkersStartedStep.
  app->startup_step_ = on_step;
  return app;
}

void DesktopApp::start_workers() {
  if (!pending_workers_) return;
  PendingWorkers workers = std::move(*pending_workers_);
  // The pending set is emptied before any factory runs, so a second call finds nothing to start.
  pending_workers_.reset();
  // Without an access check, capture_status_ keeps its default "session bus unavailable" state.
  if (workers.check_access) capture_status_ = workers.check_access();
  if (workers.capture) capture_ = workers.capture();
  // When a factory fails, its optional stays empty, so relay_running or mesh_running reports false
  // and the matching drain does nothing.
  if (workers.relay) {
    auto relay = workers.relay(database_path_);
    if (relay) {
      relay_.emplace(std::move(*relay));
    } else {
      log::error(kAppLogTarget, "relay worker did not start: {}", relay.error().display());
    }
  }
  if (workers.mesh) {
    auto mesh = workers.mesh(database_path_);
    if (mesh) {
      mesh_.emplace(std::move(*mesh));
    } else {
      log::error(kAppLogTarget, "mesh worker did not start: {}", mesh.error().display());
    }
  }
  if (workers.update_check) updates_ = workers.update_check();
}

void DesktopApp::after_first_frame(ui::FrameContext&) {
  start_workers();
  // std::exchange empties startup_step_ before calling it, so kWorkersStartedStep is reported at
  // most once.
  if (startup_step_) std::exchange(startup_step_, {})(kWorkersStartedStep);
}

DesktopApp::DesktopApp(std::filesystem::path database_path, core::store::LocalStore store,
                       core::store::IngestConfig orvo)
    : database_path_(std::move(database_path)), store_(std::move(store)), orvo_(std::move(orvo)) {}

DesktopApp::~DesktopApp() {
  account_.cancel_flag->request_stop();
  host::stop_portable_host(portable_);
}

void DesktopApp::logic(ui::FrameContext& frame) {
  drain_capture();
  drain_ingest_events();
  drain_mesh_events();
  drain_relay_messages();
  handle_portable_events(frame);
  frame.request_repaint_after(kIdleRepaintDelay);
}

void DesktopApp::on_exit() {
  // Before the relay runtime: the window's close waits for both in turn.
  host::stop_portable_host(portable_);
  // The session threads are awaited after the host has stopped and before the reset below destroys
  // the relay runtime.
  portable::wait_for_session_threads();
  relay_.reset();
  // What was captured during those waits is stored too.
  drain_capture();
  // Shutdown comes after the last drain_capture, so the final batch is among what the ingest
  // threads finish.
  if (ingest_) ingest_->shutdown();
  // The file alone then holds what every stopped worker committed, whatever
  // the threads still running keep open; within what the close's bound left.
  const int wait_ms =
      ingest_ ? static_cast<int>(ingest_->close_time_left().count()) : core::store::kBusyTimeoutMs;
  // A failed checkpoint is only logged as a warning, and the close goes on.
  if (auto checkpoint = core::store::checkpoint_wal(store_, wait_ms); !checkpoint) {
    log::warn(kAppLogTarget, "the database log was not written back at close: {}",
              checkpoint.error().display());
  }
}

void DesktopApp::send_relay_command(relay::RelayCommand command) {
  // Retry is tested before the command is moved into send. An empty relay_ gives sent == false
  // without calling send. For any other command, the flag stays set until a Notice clears it.
  const bool retry = std::holds_alternative<relay::relay_command::Retry>(command);
  const bool sent = relay_ && relay_->send(std::move(command));
  if (!retry) relay_command_pending_ = sent;
}

void DesktopApp::select_screen(Screen screen) {
  screen_ = screen;
  // The link state follows the screen being shown, and it is sent even when the screen did not
  // change.
  if (mesh_) mesh_->send(core::mesh_worker::mesh_command::SetLinkState{link_state_for(screen)});
  load_local_history();
}

void DesktopApp::load_local_history() {
  // The two reads are independent: a failed notifications read still lets the deliveries read
  // replace its list.
  if (auto notifications = capture::read_recent_notifications(store_)) {
    history_.notifications = std::move(*notifications);
  } else {
    report_failure(status_, capture::kNotificationsReadContext, notifications.error());
  }
  if (auto deliveries = capture::read_recent_deliveries(store_)) {
    history_.deliveries = std::move(*deliveries);
  } else {
    report_failure(status_, capture::kDeliveriesReadContext, deliveries.error());
  }
}

void DesktopApp::take_update_result() {
  auto published = updates_.try_recv();
  if (!published) return;
  // The status notice appears only for a newer version. The published version is recorded in
  // either case.
  if (release::is_newer_version(*published)) {
    log::info("j4_diagnostics", "update_available");
    set_status(status_, ui::Tone::Info,
               std::string(ui_text(UiTextKey::UpdateNotice)) + " (" + *published + ")");
  }
  published_version_ = std::move(*published);
}

void DesktopApp::drain_capture() {
  capture::ingest_job::Batch batch;
  // Takes every notification queued at this moment, so one frame hands the ingest thread at most
  // one batch.
  while (auto notification = capture_.try_recv()) {
    batch.notifications.push_back(std::move(*notification));
  }
  // Nothing taken, nothing handed over: the histories are read again only
  // once the thread reports the batch stored.
  if (batch.notifications.empty() || !ingest_) return;
  // Without an ingest thread, the notifications taken above are not handed anywhere.
  ingest_->submit(std::move(batch));
}

void DesktopApp::drain_ingest_events() {
  if (!ingest_) return;
  std::vector<capture::IngestEvent> events;
  while (auto event = ingest_->events().try_recv()) events.push_back(std::move(*event));
  // However many rows were stored or forwarded, the lists are read once.
  bool reload = false;
  for (auto& event : events) {
    std::visit(
        [&](auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, capture::ingest_event::Stored> ||
                        std::is_same_v<E, capture::ingest_event::Forwarded>) {
            reload = true;
          } else if constexpr (std::is_same_v<E, capture::ingest_event::TestDone>) {
            // A finished test sets the status line from its outcome, or reports the error under
            // kTestFailedContext. The histories are read again in both cases.
            if (e.outcome) {
              const auto shown = capture::test_outcome_status(*e.outcome);
              set_status(status_, shown.tone, shown.text);
            } else {
              report_failure(status_, capture::kTestFailedContext, e.outcome.error());
            }
            reload = true;
          } else if constexpr (std::is_same_v<E, capture::ingest_event::PairingSaved>) {
            // The token field is cleared only when the token was stored, even if the save then
            // reports a failure. A token that was not stored stays in the form for another try.
            if (e.result.token_stored) orvo_form_.token.clear();
            if (e.result.failure) {
              report_failure(status_, e.result.failure->context, e.result.failure->error);
            } else {
              set_status(status_, ui::Tone::Success, capture::kPairingSavedText);
            }
          } else if constexpr (std::is_same_v<E, capture::ingest_event::Unpaired>) {
            // A failed unpair leaves the visitor before the form is rebuilt or a reload is asked
            // for, so the filled form stays.
            if (e.failure) {
              report_failure(status_, e.failure->context, e.failure->error);
              return;
            }
            // After a successful unpair, the form is rebuilt from an empty config, which blanks
            // every field.
            orvo_form_ = capture::orvo_pairing_form({});
            set_status(status_, ui::Tone::Success, capture::kUnpairedText);
            reload = true;
          } else {
            // A new event alternative with no branch here stops the build.
            static_assert(core::kAlwaysFalse<E>, "unhandled alternative");
          }
        },
        event);
  }
  if (reload) load_local_history();
}

capture::IngestRuntime* DesktopApp::ingest_or_report(std::string_view context) {
  // The pointer refers into ingest_ and is valid while that optional holds its runtime.
  if (ingest_) return &*ingest_;
  report_failure(status_, context, core::Error::code("ingest_worker_not_running"));
  return nullptr;
}

void DesktopApp::save_orvo_pairing() {
  auto save = capture::pairing_save_request(orvo_form_);
  // A form that cannot become a request shows its error in the danger tone, and nothing is
  // submitted.
  if (!save) {
    set_status(status_, ui::Tone::Danger, save.error());
    return;
  }
  if (auto* ingest = ingest_or_report(capture::kSavePairingContext)) {
    ingest->submit(capture::ingest_job::SavePairing{std::move(*save)});
  }
}

void DesktopApp::unpair_orvo() {
  if (auto* ingest = ingest_or_report(capture::kClearPairingContext)) {
    ingest->submit(capture::ingest_job::Unpair{});
  }
}

void DesktopApp::send_test_notification(std::string_view title, std::string_view text) {
  if (auto* ingest = ingest_or_report(capture::kTestFailedContext)) {
    // The sample record carries the current time in Unix milliseconds.
    ingest->submit(
        capture::ingest_job::Test{capture::test_notification(title, text, core::now_unix_ms())});
  }
}

void DesktopApp::drain_mesh_events() {
  if (!mesh_) return;
  // Take everything waiting first, then apply it in arrival order.
  std::vector<core::mesh_worker::MeshWorkerEvent> events;
  while (auto event = mesh_->events().try_recv()) events.push_back(std::move(*event));
  for (auto& event : events) {
    std::visit(
        [&](auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, core::mesh_worker::mesh_event::Status>) {
            // A Status event that carries no status is ignored, and the previous status and view
            // stay.
            if (e.status) take_mesh_status(std::move(e.status));
          } else if constexpr (std::is_same_v<E, core::mesh_worker::mesh_event::Failure>) {
            // Mesh failures go straight to the status line in the danger tone; nothing else
            // changes.
            set_status(status_, ui::Tone::Danger, e.text);
          } else {
            static_assert(core::kAlwaysFalse<E>, "unhandled alternative");
          }
        },
        event);
  }
}

void DesktopApp::drain_relay_messages() {
  if (!relay_) return;
  std::vector<relay::RelayUiMessage> messages;
  while (auto message = relay_->messages().try_recv()) messages.push_back(std::move(*message));
  for (auto& message : messages) {
    std::visit(
        [&](auto& m) {
          using M = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<M, relay::relay_message::State>) {
            // An empty State leaves both the held state and the form as they are.
            if (!m.state) return;
            // Only the first state fills the form from its bridge. Later states leave what the
            // user typed.
            if (!relay_form_filled_) {
              relay_form_ = relay::relay_pairing_form_from(m.state->bridge);
              relay_form_filled_ = true;
            }
            relay_state_ = std::move(m.state);
          } else if constexpr (std::is_same_v<M, relay::relay_message::Notice>) {
            // Any notice ends the pending command, whatever kind of notice it is.
            relay_command_pending_ = false;
            if (std::holds_alternative<relay::relay_notice::Unpaired>(m.notice)) {
              // relay_form_filled_ stays true here, so later states do not refill the blanked
              // form.
              relay_form_ = relay::blank_relay_pairing_form();
            }
            const relay::NoticeLine line = relay::relay_notice_line(m.notice);
            set_status(status_, line.tone, line.text);
          } else {
            static_assert(core::kAlwaysFalse<M>, "unhandled alternative");
          }
        },
        message);
  }
}

}  // namespace j4::app
