#include "app/screens/portable_screen.hpp"

#include "portable/portable_text.hpp"
#include "theme/frames.hpp"
#include "theme/labels.hpp"

namespace j4::app {

void draw_portable_screen(bool host_ready) {
  using portable::PortableText;
  theme::screen_header(portable::portable_text(PortableText::HostTitle),
                       portable::portable_text(PortableText::HostIntro));
  if (!host_ready) {
    theme::tone_card(theme::Tone::Info, portable::portable_text(PortableText::PairFirstNotice));
  }
}

}  // namespace j4::app
