/*
 * Tests loading and saving ImGui's window memory through the private-file helpers. Each test makes
 * its own ImGui context with no ini file name. A load counts as having happened only when the
 * planted window appears in the context's memory. Load cases put something other than a plain
 * private file at the path and expect nothing to load. Save cases put something at the path first
 * and expect a new 0600 regular file with one link that holds the context's memory.
 */
#include "ui/ui_memory.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "testing/file_modes.hpp"
#include "testing/temp_dir.hpp"

namespace j4::ui {
namespace {

namespace fs = std::filesystem;
using j4::testing::mode_text;

// The window name Planted appears nowhere else, so finding it in a context's memory shows that
// this layout was loaded.
constexpr std::string_view kLayout = "[Window][Planted]\nPos=12,34\nSize=200,100\nCollapsed=0\n\n";

// An ImGui context of its own that writes no file of its own either.
class Context {
 public:
  // With a null IniFilename, ImGui neither reads nor writes a file on its own, so only
  // load_ui_memory and save_ui_memory touch the disk.
  Context() : context_(ImGui::CreateContext()) { ImGui::GetIO().IniFilename = nullptr; }
  ~Context() { ImGui::DestroyContext(context_); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // The UI memory the context would write now.
  static std::string memory() { return ImGui::SaveIniSettingsToMemory(); }

 private:
  ImGuiContext* context_;
};

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(UiMemory, WhatWasSavedIsLoadedAgain) {
  j4::testing::TempDir dir;
  const auto path = dir.write_file("window-layout.ini", kLayout);
  {
    Context context;
    load_ui_memory(path);
    EXPECT_NE(Context::memory().find("[Window][Planted]\nPos=12,34\n"), std::string::npos)
        << Context::memory();
    // Set first so the check after the save shows that save_ui_memory clears it.
    ImGui::GetIO().WantSaveIniSettings = true;
    ASSERT_TRUE(save_ui_memory(dir.file("again.ini")));
    EXPECT_FALSE(ImGui::GetIO().WantSaveIniSettings);
  }
  // A fresh context has no Planted window, so this find can only succeed through the file just
  // saved.
  Context context;
  load_ui_memory(dir.file("again.ini"));
  EXPECT_NE(Context::memory().find("[Window][Planted]\nPos=12,34\n"), std::string::npos);
}

// Whatever cannot be read as a file of the program's folders leaves the
// windows where the program puts them, at once.
TEST(UiMemory, AFileThatCannotBeReadIsIgnored) {
  j4::testing::TempDir dir;
  const auto layout_elsewhere = dir.write_file("elsewhere.ini", kLayout);
  std::string oversized(kLayout);
  // The layout alone fits; the added kUiMemoryMaxBytes semicolons take the file past the limit, so
  // only the size rule can reject it.
  oversized += std::string(kUiMemoryMaxBytes, ';') + "\n";
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"missing", [](const fs::path&) {}},
      {"a FIFO", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"a link to a layout",
       [&](const fs::path& path) { fs::create_symlink(layout_elsewhere, path); }},
      {"a second link to a layout",
       [&](const fs::path& path) { fs::create_hard_link(layout_elsewhere, path); }},
      {"a directory", [](const fs::path& path) { fs::create_directory(path); }},
      {"larger than the limit",
       [&](const fs::path& path) { dir.write_file(path.filename().string(), oversized); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own file name from its description, so no case sees another case's file.
    const auto path = dir.file(std::string(c.name) + ".ini");
    c.make(path);
    Context context;
    load_ui_memory(path);
    EXPECT_EQ(Context::memory().find("Planted"), std::string::npos) << Context::memory();
  }
}

// Written as a new private file that takes the name: what had the name is
// never written through, and a file it led to keeps its contents.
TEST(UiMemory, IsSavedAsANewPrivateFileInPlaceOfWhateverHadItsName) {
  // With a umask of 0, a plain create would keep modes such as 0644, so a 0600 result must come
  // from the save itself.
  const j4::testing::ScopedUmask permissive(0);
  j4::testing::TempDir dir;
  const auto target = dir.write_file("target", "someone's file\n");
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"nothing", [](const fs::path&) {}},
      {"a FIFO", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
      {"a link", [&](const fs::path& path) { fs::create_symlink(target, path); }},
      {"a second link", [&](const fs::path& path) { fs::create_hard_link(target, path); }},
      {"a file readable by others",
       [&](const fs::path& path) {
         dir.write_file(path.filename().string(), "old layout\n");
         ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
       }},
  };
  Context context;
  // Loaded once before the loop, so every case saves the same memory.
  ImGui::LoadIniSettingsFromMemory(kLayout.data(), kLayout.size());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.file(std::string(c.name) + ".ini");
    c.make(path);
    ASSERT_TRUE(save_ui_memory(path));
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    // A link count of 1 shows that the hard-linked name was replaced rather than written through.
    EXPECT_EQ(fs::hard_link_count(path), 1u);
    EXPECT_EQ(mode_text(path), "0600");
    EXPECT_EQ(file_text(path), Context::memory());
  }
  // After every case, the file that the links led to still has its text and its mode.
  EXPECT_EQ(file_text(target), "someone's file\n");
  EXPECT_EQ(mode_text(target), "0644");
}

TEST(UiMemory, AFolderWithTheNameFailsTheSave) {
  j4::testing::TempDir dir;
  fs::create_directory(dir.file("window-layout.ini"));
  Context context;
  ImGui::GetIO().WantSaveIniSettings = true;
  auto saved = save_ui_memory(dir.file("window-layout.ini"));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().display(), "Is a directory");
  EXPECT_FALSE(ImGui::GetIO().WantSaveIniSettings);
}

}  // namespace
}  // namespace j4::ui
