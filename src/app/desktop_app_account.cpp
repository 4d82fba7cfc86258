// DesktopApp's handling of the Account screen: the account reducer's actions
// carried out, and the unlink.

#include <type_traits>
#include <variant>

#include "account/browser_login.hpp"
#include "account/space_activation.hpp"
#include "app/desktop_app.hpp"
#include "app/ui_text.hpp"
#include "core/log/log.hpp"
#include "core/util/always_false.hpp"
#include "host/portable_tab.hpp"

namespace j4::app {

namespace action = account::account_action;

void DesktopApp::account_event(account::AccountEvent event) {
  auto next = account::account_link_step(account_, std::move(event));
  if (!next) return;
  std::visit(
      [&](auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, action::Unlink>) {
          unlink_computer();
        } else {
          core::Result<core::Thread> started;
          if constexpr (std::is_same_v<A, action::StartSignIn>) {
            started = account::start_browser_login(account_link_settings_, std::move(a.outcome),
                                                   std::move(a.cancel));
          } else if constexpr (std::is_same_v<A, action::StartActivation>) {
            // The reducer asks for an activation only while the worker runs.
            started = account::start_space_activation(
                account_link_settings_, std::move(a.activation),
                mesh_ ? mesh_->command_sender() : core::mesh_worker::MeshCommandSender(),
                std::move(a.outcome), std::move(a.cancel));
          } else {
            static_assert(core::kAlwaysFalse<A>, "unhandled alternative");
          }
          // The thread is never joined: its one outcome comes on the channel.
          if (!started) {
            log::error(kAppLogTarget, "account link thread did not start: {}",
                       started.error().display());
            account::account_thread_not_started(account_);
          }
        }
      },
      *next);
}

void DesktopApp::unlink_computer() {
  // The portable host's worker runs over this pairing: it goes first, waiting
  // at most 6 s, so that it makes no call with the credential being removed.
  host::stop_portable_host(portable_);
  if (unpair_mesh()) {
    set_status(status_, ui::Tone::Success, peer::kPairRemovedText);
  } else {
    set_status(status_, ui::Tone::Danger, ui_text(UiTextKey::SignInFailed));
  }
}

}  // namespace j4::app
