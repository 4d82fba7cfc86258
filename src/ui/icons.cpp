#include "ui/icons.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "ui/palette.hpp"

namespace j4::ui {
namespace {

constexpr int kSize = WindowIcon::kSize;
constexpr int kSubsamples = 4;  // per axis, for smooth edges

using Pixels = std::array<std::uint8_t, kSize * kSize * 4>;
// Signed distance to a shape's edge: negative inside.
using Shape = std::function<float(float x, float y)>;

Shape rounded_rect(float x0, float y0, float x1, float y1, float radius) {
  return [=](float x, float y) {
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const float hx = (x1 - x0) / 2 - radius, hy = (y1 - y0) / 2 - radius;
    const float dx = std::max(std::abs(x - cx) - hx, 0.0f);
    const float dy = std::max(std::abs(y - cy) - hy, 0.0f);
    const float outside = std::hypot(dx, dy);
    const float inside = std::min(std::max(std::abs(x - cx) - hx, std::abs(y - cy) - hy), 0.0f);
    return outside + inside - radius;
  };
}

Shape circle(float cx, float cy, float radius) {
  return [=](float x, float y) { return std::hypot(x - cx, y - cy) - radius; };
}

// A straight stroke from (ax, ay) to (bx, by) with round ends.
Shape segment(float ax, float ay, float bx, float by, float width) {
  return [=](float x, float y) {
    const float vx = bx - ax, vy = by - ay;
    const float t = std::clamp(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
    return std::hypot(x - (ax + t * vx), y - (ay + t * vy)) - width / 2;
  };
}

// Every subsample lies within this distance of its pixel's centre (half the
// diagonal of the subsample grid, 0.53), with room for rounding.
constexpr float kSubsampleReach = 0.75f;

// How many of the pixel's subsamples lie inside `shape`. The shapes are
// distances, which change by at most the distance moved, so a centre farther
// than kSubsampleReach from the edge answers for all of them: the result is
// the same as sampling each, at a 16th of the cost on most pixels.
int subsamples_inside(const Shape& shape, int px, int py) {
  const float centre = shape(px + 0.5f, py + 0.5f);
  if (centre > kSubsampleReach) return 0;
  if (centre < -kSubsampleReach) return kSubsamples * kSubsamples;
  int inside = 0;
  for (int sy = 0; sy < kSubsamples; ++sy) {
    for (int sx = 0; sx < kSubsamples; ++sx) {
      const float x = px + (sx + 0.5f) / kSubsamples;
      const float y = py + (sy + 0.5f) / kSubsamples;
      if (shape(x, y) < 0) ++inside;
    }
  }
  return inside;
}

// Paints `shape` in an opaque colour over the pixels, weighting each pixel by
// the share of its subsamples inside the shape.
void paint(Pixels& pixels, const Shape& shape, Color color) {
  for (int py = 0; py < kSize; ++py) {
    for (int px = 0; px < kSize; ++px) {
      const int inside = subsamples_inside(shape, px, py);
      if (inside == 0) continue;
      const float src_a = static_cast<float>(inside) / (kSubsamples * kSubsamples);
      std::uint8_t* out = &pixels[static_cast<std::size_t>(py * kSize + px) * 4];
      const float dst_a = out[3] / 255.0f;
      const float out_a = src_a + dst_a * (1 - src_a);
      auto blend = [&](std::uint8_t src, std::uint8_t dst) {
        const float v = (src * src_a + dst * dst_a * (1 - src_a)) / out_a;
        return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f)));
      };
      out[0] = blend(color.r, out[0]);
      out[1] = blend(color.g, out[1]);
      out[2] = blend(color.b, out[2]);
      out[3] = static_cast<std::uint8_t>(std::lround(out_a * 255));
    }
  }
}

const Color kWhite = Color::from_rgba(0xFFFFFFFF);

Shape tile() { return rounded_rect(2, 2, 62, 62, 14); }

Pixels draw_desktop() {
  Pixels pixels{};
  paint(pixels, tile(), kLightPalette[Role::Accent]);
  const float ax = 32, ay = 17, bx = 17, by = 44, cx = 47, cy = 44;
  paint(pixels, segment(ax, ay, bx, by, 4), kWhite);
  paint(pixels, segment(bx, by, cx, cy, 4), kWhite);
  paint(pixels, segment(cx, cy, ax, ay, 4), kWhite);
  for (auto [x, y] : {std::pair{ax, ay}, std::pair{bx, by}, std::pair{cx, cy}}) {
    paint(pixels, circle(x, y, 7.5f), kWhite);
    paint(pixels, circle(x, y, 3.5f), kLightPalette[Role::AccentStrong]);
  }
  return pixels;
}

Pixels draw_console() {
  Pixels pixels{};
  paint(pixels, tile(), kLightPalette[Role::SecondAccent]);
  // The drive's connector, then its body, then a status light.
  paint(pixels, rounded_rect(25, 10, 39, 22, 2), kWhite);
  paint(pixels, rounded_rect(28, 13, 31, 17, 0.5f), kLightPalette[Role::SecondAccent]);
  paint(pixels, rounded_rect(33, 13, 36, 17, 0.5f), kLightPalette[Role::SecondAccent]);
  paint(pixels, rounded_rect(19, 21, 45, 54, 6), kWhite);
  paint(pixels, circle(32, 42, 5), kLightPalette[Role::SecondAccentStrong]);
  return pixels;
}

}  // namespace

WindowIcon desktop_icon() {
  static const Pixels pixels = draw_desktop();
  return WindowIcon{pixels};
}

WindowIcon console_icon() {
  static const Pixels pixels = draw_console();
  return WindowIcon{pixels};
}

}  // namespace j4::ui
