/*
 * Renders real ImGui frames without a renderer and compares their fingerprints: once the window
 * has settled, the same picture must repeat its fingerprint, while a changed glyph, clear colour
 * or display size must change it. Each test gets a fresh context with the font atlas built and no
 * ini file, so no saved window state carries over between tests.
 */
#include "ui/draw_fingerprint.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>

namespace j4::ui {
namespace {

class DrawFingerprintTest : public ::testing::Test {
 protected:
  DrawFingerprintTest() : context_(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(400, 300);
    io.DeltaTime = 1.0f / 60;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // The font atlas has to be built before NewFrame; the nonzero texture ID is what the draw
    // commands then carry.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
  }
  ~DrawFingerprintTest() override { ImGui::DestroyContext(context_); }

  std::uint64_t frame(const std::function<void()>& draw,
                      std::array<float, 4> clear = {0, 0, 0, 1}) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::Begin("panel");
    draw();
    ImGui::End();
    ImGui::Render();
    return draw_fingerprint(*ImGui::GetDrawData(), clear);
  }

  ImGuiContext* context_;
};

TEST_F(DrawFingerprintTest, SamePictureGivesTheSameFingerprint) {
  auto text = [] { ImGui::TextUnformatted("Envios recentes"); };
  frame(text);  // the first frames settle window sizes
  frame(text);
  const auto settled = frame(text);
  EXPECT_EQ(frame(text), settled);
}

TEST_F(DrawFingerprintTest, AnyChangeOfThePictureChangesIt) {
  auto text = [] { ImGui::TextUnformatted("Envios recentes"); };
  // The same settling frames as in the first test, so that the base differs from later frames only
  // in what each check changes.
  for (int i = 0; i < 3; ++i) frame(text);
  const auto base = frame(text);
  EXPECT_NE(frame([] { ImGui::TextUnformatted("Envios recentez"); }), base);
  // The changed text may move the window's size, so the window settles again before only the clear
  // colour is changed.
  for (int i = 0; i < 3; ++i) frame(text);
  EXPECT_NE(frame(text, {0, 0, 0, 0.5f}), base);
  ImGui::GetIO().DisplaySize = ImVec2(401, 300);
  EXPECT_NE(frame(text), base);
}

}  // namespace
}  // namespace j4::ui
