#include "app/screens/account_screen.hpp"

#include "app/ui_text.hpp"
#include "theme/labels.hpp"

namespace j4::app {

// Welcome texts until the sign-in flow is built.
void draw_account_screen() {
  theme::screen_header(ui_text(UiTextKey::WelcomeTitle));
  theme::wrapped_label(ui_text(UiTextKey::SignInIntro));
}

}  // namespace j4::app
