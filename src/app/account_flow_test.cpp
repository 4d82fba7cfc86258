// Linking this computer from the Account screen, end to end: the sign-in in
// a browser that xdg-open starts, the Space choice, the activation with the
// real mesh worker against the mesh fake, the Mesh screen syncing, and the
// unlink. Then nothing written by the program holds a secret of the flow.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "app/account_test_support.hpp"
#include "app/diagnostics_export.hpp"
#include "app/log/desktop_logger.hpp"
#include "app/real_mesh_worker_test_support.hpp"
#include "app/status_line_view.hpp"
#include "app/ui_text.hpp"
#include "peer/mesh_pairing_form.hpp"
#include "testing/account_api_fake.hpp"
#include "testing/fake_programs.hpp"
#include "testing/identity_provider_fake.hpp"
#include "testing/scoped_env.hpp"

namespace j4::app {
namespace {

using j4::testing::Reply;
using ui::ItemKind;
using Key = UiTextKey;

// Every record kept, whatever its level or target, and handed to the desktop
// logger, which writes what the log file takes.
class KeepingLogger final : public log::Logger {
 public:
  explicit KeepingLogger(std::unique_ptr<LogFileSink> file)
      : desktop_(LogFilter({}, std::nullopt), false, std::move(file), [](std::string_view) {}) {
    log::set_logger(this);
  }
  ~KeepingLogger() override { log::set_logger(nullptr); }

  bool enabled(log::Level, std::string_view) const override { return true; }
  void log(log::Level level, std::string_view target, std::string_view message) override {
    {
      std::lock_guard lock(mutex_);
      messages_.push_back(std::string(target) + " " + std::string(message));
    }
    desktop_.log(level, target, message);
  }
  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  DesktopLogger desktop_;
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
};

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class AccountFlowTest : public testing::RealMeshWorkerFixture {
 protected:
  AccountFlowTest() {
    account_.set_spaces(R"([{"spaceId":"space-1","name":"Casa","role":"owner"},
                            {"spaceId":"space/2","name":"Trabalho","role":"member"},
                            {"spaceId":"space-3","name":"Visita","role":"guest"}])");
    mesh_.accept_space_token("space-token:space/2");
    mesh_.set_default_sync_reply(Reply::json(R"({
        "serverTime": "2024-03-09T07:05:00Z", "nextSyncInSeconds": 300,
        "policy": {"profile": "open", "policyVersion": 4, "expiresAt": "2024-03-09T08:05:00Z",
                   "grants": ["clipboard:send"]}})"));
    // The browser: whatever xdg-open is given, loaded as a browser would,
    // once the test opens the gate (so that it sees the attempt waiting).
    programs_.add("xdg-open", "i=0; while [ ! -e " + j4::testing::shell_quote(gate_.string()) +
                                  " ] && [ $i -lt 3000 ]; do sleep 0.02; i=$((i+1)); done\n"
                                  "exec curl --silent --output /dev/null --noproxy '*' \"$1\"");

    testing::point_account_link_at(services_.account_link, idp_, account_, mesh_);
    services_.account_link.pages = {std::string(ui_text(Key::CallbackReceived)),
                                    std::string(ui_text(Key::CallbackInvalid))};
    services_.open_external = [](std::string_view) -> core::Status { return {}; };
  }
  ~AccountFlowTest() override { stop_app_and_worker(); }  // before the logger goes

  bool shows(Key key) const { return ui_->shows_text(ui_text(key)); }

  // The one-time and lasting secrets of the flow: the tokens, the peer
  // credential (and its secret part), the code, the verifier, state and nonce.
  std::vector<std::string> flow_secrets() const {
    const auto authorize = idp_.authorize_calls().at(0);
    const std::string form = idp_.token_requests().at(0).body;
    const std::string verifier = form.substr(form.rfind("code_verifier=") + 14);
    EXPECT_EQ(verifier.size(), 43u);
    const std::string credential = mesh_.issued_peers().at(0).token;
    return {idp_.settings().access_token,
            idp_.id_tokens().at(0),
            "space-token:space/2",
            credential,
            credential.substr(credential.find('_') + 1),
            authorize.code,
            verifier,
            *authorize.param("state"),
            *authorize.param("nonce")};
  }

  // What the program wrote, by where: every log record, and every file under
  // the user's folders (the database and its journal, the log files, the export).
  std::map<std::string, std::string> written_by_program() const {
    std::map<std::string, std::string> written;
    std::string records;
    for (const auto& message : logger_.messages()) records += message + "\n";
    written["log records"] = std::move(records);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dirs_.root.path())) {
      if (entry.is_regular_file()) written[entry.path().string()] = file_bytes(entry.path());
    }
    return written;
  }

  static void expect_none_holds(const std::map<std::string, std::string>& written,
                                const std::vector<std::string>& secrets) {
    for (const auto& [where, bytes] : written) {
      for (const auto& secret : secrets) {
        EXPECT_EQ(bytes.find(secret), std::string::npos) << where << " holds " << secret;
      }
    }
  }
  void open_gate() const { std::ofstream(gate_).put('\n'); }
  bool click(Key key) { return ui_->click(ui_text(key)); }

  static j4::testing::IdentityProviderSettings idp_settings() {
    j4::testing::IdentityProviderSettings settings;
    settings.access_token = "at-7Qz0-user-access";
    return settings;
  }

  j4::testing::ScopedEnv env_ = j4::testing::ScopedEnv::without_proxies();
  j4::testing::FakePrograms programs_;
  const std::filesystem::path gate_ = programs_.file("gate");
  KeepingLogger logger_{LogFileSink::open(release::logs_dir(dirs_.env().lookup()).value())};
  j4::testing::IdentityProviderFake idp_{idp_settings()};
  j4::testing::AccountApiFake account_{idp_.settings().access_token, idp_.settings().subject};
};

TEST_F(AccountFlowTest, SignInChooseASpaceLinkSyncAndUnlink) {
  open();
  ASSERT_TRUE(frames_until([&] { return app_->mesh_status() != nullptr; }));
  ASSERT_TRUE(shows(Key::WelcomeTitle));

  // The sign-in: the browser completes it, the Spaces the account may use come back.
  ASSERT_TRUE(click(Key::SignInButton));
  EXPECT_EQ(app_->account_link().computer_name, account::kDefaultComputerName);
  EXPECT_TRUE(shows(Key::SignInPending));
  EXPECT_NE(ui_->find("", ItemKind::Spinner), nullptr);
  EXPECT_NE(ui_->find(ui_text(Key::Cancel)), nullptr);
  open_gate();
  ASSERT_TRUE(frames_until([&] { return shows(Key::ChooseSpaceHeading); }));
  EXPECT_EQ(idp_.token_verdicts(), std::vector<std::string>{""});
  const auto* list = ui_->find("Casa", ItemKind::DropDown);
  ASSERT_NE(list, nullptr);

  // The Space and the name, then the link.
  ui_->click_at(list->center());
  EXPECT_NE(ui_->find("Trabalho", ItemKind::Selectable), nullptr);
  EXPECT_FALSE(ui_->shows_text("Visita"));  // a guest's Space is not offered
  ASSERT_TRUE(ui_->click("Trabalho"));
  ASSERT_NE(ui_->find("Trabalho", ItemKind::DropDown), nullptr);
  replace_field(ui_text(Key::ComputerNameLabel), "  Desk of Ana  ");
  ASSERT_TRUE(click(Key::LinkComputerButton));
  EXPECT_TRUE(app_->account_link().activating);
  EXPECT_EQ(ui_->find(ui_text(Key::Cancel)), nullptr);  // the activation cannot be cancelled
  ASSERT_TRUE(frames_until([&] { return shows(Key::LinkedNotice); }));
  EXPECT_TRUE(ui_->shows_text("Desk of Ana"));
  EXPECT_TRUE(ui_->shows_text("Trabalho"));

  const auto activations = account_.requests(j4::testing::AccountEndpoint::Activate);
  ASSERT_EQ(activations.size(), 1u);
  EXPECT_EQ(activations[0].target, "/user/v1/spaces/space%2F2/activate");
  const auto enrollments = mesh_.enrollment_requests();
  ASSERT_EQ(enrollments.size(), 1u);
  EXPECT_EQ(enrollments[0].body,
            R"({"kind":"desktop","label":"Desk of Ana","os":"linux","profile":"open"})");
  const auto issued = mesh_.issued_peers();
  ASSERT_EQ(issued.size(), 1u);
  EXPECT_EQ(secrets_.store->secret("mesh-token:" + issued[0].peer_id), issued[0].token);
  EXPECT_TRUE(mesh_.deletion_requests().empty());

  // The Mesh screen shows the pairing syncing with the new credential.
  show_mesh();
  ASSERT_TRUE(frames_until([&] {
    const auto* status = app_->mesh_status();
    return status != nullptr && status->policy.has_value();
  }));
  EXPECT_NE(ui_->find("pareado e ativo", ItemKind::Chip), nullptr);
  EXPECT_TRUE(ui_->shows_text("Política v4 — vence em "));
  const auto syncs = mesh_.sync_requests();
  ASSERT_FALSE(syncs.empty());
  EXPECT_EQ(syncs.back().path, "/public/v1/mesh/sync/" + issued[0].peer_id);
  EXPECT_EQ(syncs.back().header("x-j4-peer-token"), issued[0].token);

  // While linked, the database holds the peer but none of the secrets.
  const auto linked = written_by_program();
  EXPECT_TRUE(std::any_of(linked.begin(), linked.end(), [&](const auto& file) {
    return file.first.starts_with(database().string()) &&
           file.second.find("Desk of Ana") != std::string::npos;
  }));
  expect_none_holds(linked, flow_secrets());

  // Unlink: the pairing goes, the status line shows as a card without a
  // dismiss button, and the sign-in button is back.
  ASSERT_TRUE(ui_->click(nav_label(Screen::Account)));
  ASSERT_TRUE(click(Key::UnlinkButton));
  EXPECT_NE(ui_->find(peer::kPairRemovedText, ItemKind::Card), nullptr);
  EXPECT_EQ(ui_->find(kDismissLabel), nullptr);
  ASSERT_TRUE(frames_until([&] { return shows(Key::SignInButton); }));
  EXPECT_FALSE(app_->mesh_status()->peer.paired);
  EXPECT_TRUE(secrets_.store->entries().empty());
  EXPECT_TRUE(app_->account_link().computer_name.empty());

  // The diagnostics export, then nothing written holds a secret.
  ASSERT_TRUE(click(Key::ExportDiagnostics));
  ASSERT_TRUE(shows(Key::DiagnosticsExported));
  stop_app_and_worker();
  const auto data = release::app_data_dir(dirs_.env().lookup()).value();
  EXPECT_NE(file_bytes(data / kDiagnosticsFileName).find("mesh_enrollment_created"),
            std::string::npos);
  const auto written = written_by_program();
  EXPECT_TRUE(written.contains((data / kDiagnosticsFileName).string()));
  expect_none_holds(written, flow_secrets());
}

}  // namespace
}  // namespace j4::app
