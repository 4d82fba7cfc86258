/*
 * Maps each tone to a text colour and a fill colour taken from a palette. Cards reuse the chip
 * mapping and add only Info.
 */
#include "ui/tone.hpp"

namespace j4::ui {

std::optional<ToneColors> chip_colors(const ThemePalette& p, Tone tone) {
  switch (tone) {
    case Tone::Neutral:
      return ToneColors{p[Role::MutedText], p[Role::RaisedSurface]};
    case Tone::Accent:
      return ToneColors{p[Role::Accent], p[Role::AccentSoft]};
    case Tone::Success:
      return ToneColors{p[Role::Success], p[Role::RaisedSurface]};
    case Tone::Warning:
      return ToneColors{p[Role::Warning], p[Role::RaisedSurface]};
    case Tone::Danger:
      return ToneColors{p[Role::Danger], p[Role::RaisedSurface]};
    case Tone::Info:
      break;
  }
  // Info and any value outside the enumeration both reach this return.
  return std::nullopt;
}

std::optional<ToneColors> card_colors(const ThemePalette& p, Tone tone) {
  // Info is handled before delegating, because chip_colors gives nothing for it.
  if (tone == Tone::Info) return ToneColors{p[Role::Info], p[Role::RaisedSurface]};
  return chip_colors(p, tone);
}

}  // namespace j4::ui
