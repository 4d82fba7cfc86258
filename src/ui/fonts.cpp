#include "ui/fonts.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "ui/embedded_fonts.hpp"

namespace j4::ui {
namespace {

constexpr ImWchar kGlyphRanges[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1 Supplement
    0x2013, 0x2014,  // en and em dash
    0x2022, 0x2022,  // bullet
    0x2026, 0x2026,  // ellipsis
    0x2190, 0x2193,  // arrows
    0x2212, 0x2212,  // minus sign
    0x2715, 0x2715,  // multiplication cross (close buttons)
    0xFFFD, 0xFFFD,  // replacement character
    0,
};

struct Face {
  TextStyle style;
  const char* name;  // identifies the theme's fonts in an atlas
};

// Index order equals the TextStyle values.
constexpr std::array<Face, 6> kFaces{{
    {TextStyle::Heading, "j4 sans heading"},
    {TextStyle::Body, "j4 sans body"},
    {TextStyle::Button, "j4 sans button"},
    {TextStyle::Small, "j4 sans small"},
    {TextStyle::Monospace, "j4 mono"},
    {TextStyle::Strong, "j4 sans strong"},
}};
static_assert(kFaces.size() == kTextStyles.size());

struct FaceData {
  const unsigned char* data;
  std::size_t size;
};

// Every font file compiled in; the atlas reads them in place.
std::array<FaceData, 3> embedded_files() {
  return {{{embedded::kDejaVuSans, embedded::kDejaVuSansSize},
           {embedded::kDejaVuSansBold, embedded::kDejaVuSansBoldSize},
           {embedded::kDejaVuSansMono, embedded::kDejaVuSansMonoSize}}};
}

FaceData face_data(TextStyle style) {
  const auto files = embedded_files();
  if (text_style_family(style) == FontFamily::Monospace) return files[2];
  if (style == TextStyle::Strong) return files[1];
  return files[0];
}

ImFont* add_face(ImFontAtlas& atlas, const Face& face) {
  ImFontConfig config;
  // Read in place: ImGui copies data the atlas does not own (the whole file,
  // for every face, for the atlas's lifetime). release_embedded_font_data
  // takes the data back before the atlas could free it.
  config.FontDataOwnedByAtlas = true;
  std::strncpy(config.Name, face.name, sizeof(config.Name) - 1);
  const FaceData font = face_data(face.style);
  return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(font.data),
                                    static_cast<int>(font.size), text_style_size(face.style),
                                    &config, kGlyphRanges);
}

// Once the atlas is built (or failed), it needs the font files no more: the
// faces that read the compiled-in files forget them, so that the atlas never
// frees them. The faces keep their names.
void release_embedded_font_data(ImFontAtlas& atlas) {
  // Their pages were read once, to bake the atlas; the kernel reads them
  // again should anything touch them.
  const auto files = embedded_files();
  for (const FaceData& file : files) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(file.data) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(file.data) + file.size) / page * page;
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
  }
  for (ImFontConfig& config : atlas.ConfigData) {
    const bool compiled_in = std::any_of(files.begin(), files.end(), [&](const FaceData& file) {
      return config.FontData == file.data;
    });
    if (compiled_in) {
      config.FontData = nullptr;
      config.FontDataSize = 0;
    }
  }
}

// Adds the faces and builds the atlas; the body font, or nullptr when
// the atlas could not be built.
ImFont* build_faces(ImFontAtlas& atlas) {
  ImFont* body = nullptr;
  bool added = true;
  for (const Face& face : kFaces) {
    ImFont* font = add_face(atlas, face);
    if (font == nullptr) {
      added = false;
      break;
    }
    if (face.style == TextStyle::Body) body = font;
  }
  const bool built = added && atlas.Build();
  release_embedded_font_data(atlas);
  return built ? body : nullptr;
}

}  // namespace

float text_style_size(TextStyle style) {
  switch (style) {
    case TextStyle::Heading:
      return 22.0f;
    case TextStyle::Body:
    case TextStyle::Strong:
      return 15.0f;
    case TextStyle::Small:
      return 11.0f;
    case TextStyle::Button:
    case TextStyle::Monospace:
      break;
  }
  return 13.0f;
}

FontFamily text_style_family(TextStyle style) {
  return style == TextStyle::Monospace ? FontFamily::Monospace : FontFamily::Proportional;
}

std::span<const ImWchar> theme_glyph_ranges() { return kGlyphRanges; }

core::Status load_theme_fonts(ImGuiIO& io) {
  ImFont* body = build_faces(*io.Fonts);
  if (body == nullptr) return core::fail_code("font_atlas_failed");
  io.FontDefault = body;
  return {};
}

void FontAtlasDelete::operator()(ImFontAtlas* atlas) const { IM_DELETE(atlas); }

core::Result<FontAtlasPtr> build_theme_font_atlas() {
  FontAtlasPtr atlas(IM_NEW(ImFontAtlas)());
  if (build_faces(*atlas) == nullptr) return core::fail_code("font_atlas_failed");
  return atlas;
}

void use_theme_fonts(ImGuiIO& io) { io.FontDefault = loaded_theme_font(TextStyle::Body); }

ImFont* loaded_theme_font(TextStyle style) {
  if (ImGui::GetCurrentContext() == nullptr) return nullptr;
  const char* wanted = kFaces[static_cast<std::size_t>(style)].name;
  for (ImFont* font : ImGui::GetIO().Fonts->Fonts) {
    if (font->ConfigData != nullptr && std::strcmp(font->ConfigData->Name, wanted) == 0) {
      return font;
    }
  }
  return nullptr;
}

ImFont* theme_font(TextStyle style) {
  ImFont* font = loaded_theme_font(style);
  return font != nullptr ? font : ImGui::GetFont();
}

ScopedTextStyle::ScopedTextStyle(TextStyle style) { ImGui::PushFont(theme_font(style)); }

ScopedTextStyle::~ScopedTextStyle() { ImGui::PopFont(); }

}  // namespace j4::ui
