/*
 * Runs ImGui frames in a private context with no renderer, feeding simulated mouse, wheel, key and
 * text input from member fields, and records what each frame produced. During a frame a Recorder,
 * installed as the widget observer, copies every item the theme widgets report. After Render the
 * vertex buffers are scanned for quads matching a table of the atlas's visible glyphs, built once
 * in the constructor and sorted by texture corner, to rebuild the drawn text. Input methods change
 * a field and call frame(); queries read the items and runs of the last frame. Each entry point
 * that touches ImGui first makes this context current.
 */
#include "testing/headless_ui.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "core/util/text.hpp"
#include "ui/fonts.hpp"
#include "ui/style.hpp"

namespace j4::testing {

// A glyph's quad in the atlas, to recognise it among the frame's vertices.
struct HeadlessUi::GlyphInfo {
  // u0,v0 is the glyph's top-left texture corner and u1,v1 its bottom-right; x0, y0 and x1 are
  // offsets at the font's own size, which read_text_runs scales to the drawn size.
  float u0, v0, u1, v1;
  float x0, y0, x1;
  float advance;
  float space_advance;  // of the glyph's font, to restore blanks
  float font_size;
  char32_t code_point;
  std::optional<ui::TextStyle> style;  // of its font

  // Ordering by the top-left texture corner alone lets lower_bound find a glyph from a key that
  // carries only u0 and v0.
  friend bool operator<(const GlyphInfo& a, const GlyphInfo& b) {
    return std::tie(a.u0, a.v0) < std::tie(b.u0, b.v0);
  }
};

// Puts itself in as the widget observer for its lifetime and puts the previous observer back when
// destroyed, so it is scoped to one frame. Each item's text is copied into an owned string so the
// record outlives the frame.
class HeadlessUi::Recorder final : public ui::WidgetObserver {
 public:
  explicit Recorder(std::vector<UiItem>& items)
      : items_(items), previous_(ui::set_widget_observer(this)) {}
  ~Recorder() override { ui::set_widget_observer(previous_); }

  void on_item(const ui::DrawnItem& item) override {
    items_.push_back({item.kind, std::string(item.text), item.id, item.min, item.max, item.enabled,
                      item.selected, item.masked});
  }

 private:
  std::vector<UiItem>& items_;
  ui::WidgetObserver* previous_;
};

namespace {

// A fixed sixtieth of a second per frame, so time-based behaviour advances the same way in every
// run.
constexpr float kFrameSeconds = 1.0f / 60.0f;
// Half a pixel of slack for float position comparisons, used both when joining glyphs into runs
// and in draws_color.
constexpr float kTolerance = 0.5f;  // pixels
// A gap worth more than four spaces starts a new run instead of being filled with blanks, so text
// placed apart on one line reads back as separate runs.
constexpr int kMaxBlanks = 4;

// Widgets a user acts on; find prefers these over passive items that show the same text.
bool is_control(ui::ItemKind kind) {
  switch (kind) {
    case ui::ItemKind::Button:
    case ui::ItemKind::Selectable:
    case ui::ItemKind::Checkbox:
    case ui::ItemKind::TextField:
    case ui::ItemKind::NumberField:
    case ui::ItemKind::RadioButton:
    case ui::ItemKind::DropDown:
      return true;
    default:
      return false;
  }
}

}  // namespace

HeadlessUi::HeadlessUi(std::function<void()> draw, HeadlessUiOptions options)
    : draw_(std::move(draw)), options_(options), saved_preference_(ui::theme_preference()) {
  // The constructor switches to its new context to set it up and hands the previous one back at
  // the end, so creating a harness leaves a context already in use current.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  // No ini or log file, so a test neither writes to disk nor reads an earlier window layout.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = options_.display_size;
  io.DeltaTime = kFrameSeconds;
  // Clicks follow each other within a few frames; they are single clicks.
  io.MouseDoubleClickTime = 0.0f;
  io.ConfigInputTextCursorBlink = false;
  // An identity key map: press_key sets io.KeysDown at the ImGuiKey value itself, so every key
  // index must map to itself.
  for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
  // As the OpenGL renderer of both programs: a window may draw more than
  // 16-bit indices reach.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;

  // Without the theme fonts no text could be read back, so a load failure ends the test program
  // with the error on stderr.
  if (auto fonts = ui::load_theme_fonts(io); !fonts) {
    std::fprintf(stderr, "headless UI: %s\n", fonts.error().display().c_str());
    std::abort();
  }
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  // Building the atlas fixes every glyph's texture coordinates, so it must come before the loop
  // below copies them.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  // No renderer: any non-null id will do.
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(1)));

  for (const ImFont* font : io.Fonts->Fonts) {
    std::optional<ui::TextStyle> style;
    // A font gets the text style whose loaded theme font is that very font; a font that no style
    // loaded gets none, and if several styles match, the last one wins.
    for (ui::TextStyle candidate : ui::kTextStyles) {
      if (ui::loaded_theme_font(candidate) == font) style = candidate;
    }
    // The space's advance is stored with every glyph because blanks are never drawn and
    // read_text_runs divides each gap by it; a font without a space stores 0 and never restores
    // blanks.
    const ImFontGlyph* space = font->FindGlyphNoFallback(' ');
    for (const ImFontGlyph& g : font->Glyphs) {
      // Invisible glyphs, such as the space, leave no quad in the draw data.
      if (!g.Visible) continue;
      glyphs_.push_back({g.U0, g.V0, g.U1, g.V1, g.X0, g.Y0, g.X1, g.AdvanceX,
                         space != nullptr ? space->AdvanceX : 0.0f, font->FontSize,
                         static_cast<char32_t>(g.Codepoint), style});
    }
  }
  std::sort(glyphs_.begin(), glyphs_.end());
  // If no context was current before, this one stays current.
  if (previous != nullptr) ImGui::SetCurrentContext(previous);
}

HeadlessUi::~HeadlessUi() {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::DestroyContext(context_);
  // Making previous current again only when it is a different context avoids leaving the destroyed
  // context set as current.
  if (previous != context_) ImGui::SetCurrentContext(previous);
  ui::set_theme_preference(saved_preference_);
}

void HeadlessUi::set_draw(std::function<void()> draw) { draw_ = std::move(draw); }

void HeadlessUi::set_theme(ui::ThemePreference preference) { options_.theme = preference; }

void HeadlessUi::set_display_size(ImVec2 size) { options_.display_size = size; }

void HeadlessUi::make_current() const { ImGui::SetCurrentContext(context_); }

void HeadlessUi::frame() {
  make_current();
  // The theme preference is process-wide, so each frame sets this harness's own before the theme
  // is applied; two harnesses with different themes each draw in their own.
  ui::set_theme_preference(options_.theme);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = options_.display_size;
  io.DeltaTime = kFrameSeconds;
  io.MousePos = mouse_;
  io.MouseDown[0] = mouse_down_;
  io.MouseWheel = wheel_;
  io.KeyCtrl = modifiers_.ctrl;
  io.KeyShift = modifiers_.shift;
  io.KeyAlt = modifiers_.alt;
  // Every frame rewrites io from the harness's fields, so a held button or modifier persists until
  // a method changes the field. All keys are cleared first and then only keys_down_ is set.
  std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
  for (ImGuiKey key : keys_down_) io.KeysDown[key] = true;
  // Queued text goes to ImGui once and is then dropped, so each character is typed in exactly one
  // frame.
  if (!pending_text_.empty()) {
    io.AddInputCharactersUTF8(pending_text_.c_str());
    pending_text_.clear();
  }
  if (options_.apply_theme) ui::apply_theme();

  items_.clear();
  {
    // The recorder lives only from NewFrame to Render, so items_ holds exactly what widgets
    // reported in this frame.
    Recorder recorder(items_);
    ImGui::NewFrame();
    if (options_.host_window) {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize(options_.display_size);
      ImGui::Begin("##headless_ui", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBringToFrontOnFocus);
    }
    if (draw_) draw_();
    if (options_.host_window) ImGui::End();
    ImGui::Render();
  }
  // Reads the draw data that Render has just produced.
  read_text_runs();
  ++frame_count_;
}

void HeadlessUi::frames(int count) {
  for (int i = 0; i < count; ++i) frame();
}

void HeadlessUi::move_mouse(ImVec2 pos) {
  mouse_ = pos;
  frame();
}

void HeadlessUi::press_mouse() {
  mouse_down_ = true;
  frame();
}

void HeadlessUi::release_mouse() {
  mouse_down_ = false;
  frame();
}

void HeadlessUi::scroll_at(ImVec2 pos, float steps) {
  move_mouse(pos);
  // Negated to ImGui's sign and set for exactly one frame: steps 3 gives io.MouseWheel -3, then
  // the next frame sets it back to 0.
  wheel_ = -steps;
  frame();
  wheel_ = 0.0f;
  frame();
}

void HeadlessUi::click_at(ImVec2 pos, KeyModifiers modifiers) {
  move_mouse(pos);
  // Four frames in all: move, press, release and a settled one. The modifiers are set after the
  // move, held through press and release, and cleared for the last frame.
  modifiers_ = modifiers;
  press_mouse();
  release_mouse();
  modifiers_ = {};
  frame();
}

bool HeadlessUi::click(std::string_view text) {
  if (const UiItem* item = find(text)) {
    click_at(item->center());
    return true;
  }
  // The fallback to drawn text reaches plain ImGui widgets that no theme widget reported.
  for (const UiTextRun& run : runs_) {
    if (run.text == text) {
      click_at(run.center());
      return true;
    }
  }
  return false;
}

void HeadlessUi::press_key(ImGuiKey key, KeyModifiers modifiers) {
  modifiers_ = modifiers;
  // Replaces rather than adds, so only one key is held at a time.
  keys_down_ = {key};
  frame();
  keys_down_.clear();
  frame();
  modifiers_ = {};
}

void HeadlessUi::type_text(std::string_view text) {
  pending_text_.append(text);
  frame();
}

bool HeadlessUi::type_into(std::string_view label, std::string_view text) {
  const UiItem* field = find(label, ui::ItemKind::TextField);
  if (field == nullptr) return false;
  // The click focuses the field, so the text typed in the next frame goes to it.
  click_at(field->center());
  type_text(text);
  return true;
}

const UiItem* HeadlessUi::find(std::string_view text) const {
  const UiItem* passive = nullptr;
  // One pass returns the first control with exactly this text at once and otherwise keeps the
  // first passive match. For example, a label "Nome" listed before a button "Nome" yields the
  // button.
  for (const UiItem& item : items_) {
    if (item.text != text) continue;
    if (is_control(item.kind)) return &item;
    if (passive == nullptr) passive = &item;
  }
  return passive;
}

const UiItem* HeadlessUi::find(std::string_view text, ui::ItemKind kind) const {
  for (const UiItem& item : items_) {
    if (item.kind == kind && item.text == text) return &item;
  }
  return nullptr;
}

std::string HeadlessUi::visible_text() const {
  std::string out;
  for (const UiTextRun& run : runs_) {
    if (!out.empty()) out += '\n';
    out += run.text;
  }
  return out;
}

bool HeadlessUi::shows_text(std::string_view text) const {
  std::string joined;
  for (const UiTextRun& run : runs_) {
    // Each run is tried alone before the join. The join puts one blank between runs, so "fim do
    // texto" is found across runs "fim do" and "texto" wrapped on two lines.
    if (run.text.find(text) != std::string::npos) return true;
    if (!joined.empty()) joined += ' ';
    joined += run.text;
  }
  return joined.find(text) != std::string::npos;
}

ImU32 HeadlessUi::packed(ui::Color color) {
  // Packs with ImGui's own float-to-byte conversion so the result compares exactly with vertex
  // colours.
  return ImGui::ColorConvertFloat4ToU32(ui::to_imvec4(color));
}

bool HeadlessUi::draws_color(const UiItem& item, ui::Color color) const {
  // A const query may be called while another harness's context is current.
  make_current();
  const ImDrawData* data = ImGui::GetDrawData();
  // There is no draw data before the first frame.
  if (data == nullptr) return false;
  const ImU32 wanted = packed(color);
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
      // Any single vertex of the colour within half a pixel of the rectangle counts. For an item
      // spanning x 10 to 50, a vertex at x 50.4 counts and one at 50.6 does not.
      if (v.col == wanted && v.pos.x >= item.min.x - kTolerance &&
          v.pos.x <= item.max.x + kTolerance && v.pos.y >= item.min.y - kTolerance &&
          v.pos.y <= item.max.y + kTolerance) {
        return true;
      }
    }
  }
  return false;
}

std::string HeadlessUi::clipboard() const {
  make_current();
  const char* text = ImGui::GetClipboardText();
  return text != nullptr ? text : "";
}

// ImGui draws each glyph as one quad whose four vertices carry the glyph's
// texture corners in a fixed order; finding those quads in the draw data gives
// back the drawn characters and where they sit. Blanks are not drawn, so they
// are restored from the gap between two glyphs of a line.
void HeadlessUi::read_text_runs() {
  runs_.clear();
  const ImDrawData* data = ImGui::GetDrawData();
  if (data == nullptr) return;

  // The run being built, the draw list it came from, its line top, where the pen stands after its
  // last glyph, and its font's space advance at the font's own size.
  struct Open {
    UiTextRun run;
    const ImDrawList* list = nullptr;
    float line_y = 0;
    float pen_end = 0;
    float space = 0;
  };
  Open open;
  bool has_open = false;
  // Pushes the open run, if there is one; called whenever a glyph cannot join it and once after
  // the last list.
  auto close = [&] {
    if (has_open) runs_.push_back(std::move(open.run));
    has_open = false;
  };

  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    const ImVector<ImDrawVert>& v = list->VtxBuffer;
    // A quad needs four vertices, so i stops with at least three after it; after a match i also
    // skips the quad's other three vertices.
    for (int i = 0; i + 3 < v.Size; ++i) {
      const GlyphInfo key{v[i].uv.x, v[i].uv.y, 0, 0, 0, 0, 0, 0, 0, 0, 0, std::nullopt};
      const auto it = std::lower_bound(glyphs_.begin(), glyphs_.end(), key);
      // Only a vertex whose texture coordinates equal a visible glyph's top-left corner can start
      // a glyph quad; any other vertex, such as one of a shape, is passed over.
      if (it == glyphs_.end() || it->u0 != key.u0 || it->v0 != key.v0) continue;
      const GlyphInfo& g = *it;
      // The next three vertices must carry the other corners in order: top-right, bottom-right,
      // bottom-left. Otherwise the match was a coincidence and the scan moves on by one vertex.
      if (v[i + 1].uv.x != g.u1 || v[i + 1].uv.y != g.v0 || v[i + 2].uv.x != g.u1 ||
          v[i + 2].uv.y != g.v1 || v[i + 3].uv.x != g.u0 || v[i + 3].uv.y != g.v1) {
        continue;
      }
      const float glyph_width = g.x1 - g.x0;
      // Scale is the drawn width over the atlas width. A glyph 8 px wide at font size drawn 12 px
      // wide gives 1.5, which converts every font-size offset to drawn pixels; a zero-width glyph
      // assumes 1.
      const float scale = glyph_width > 0 ? (v[i + 2].pos.x - v[i].pos.x) / glyph_width : 1.0f;
      // Subtracting the scaled bearings gives the pen position and the line top, which are the
      // same for every glyph of a line whatever its shape.
      const float pen_x = v[i].pos.x - g.x0 * scale;
      const float line_y = v[i].pos.y - g.y0 * scale;

      // A glyph may join only a run from the same draw list whose line top lies within half a
      // pixel of its own.
      bool joins = has_open && open.list == list && std::abs(line_y - open.line_y) < kTolerance;
      int blanks = 0;
      if (joins) {
        const float gap = pen_x - open.pen_end;
        // A gap under half a pixel joins with no blank. A larger gap must be a whole number of
        // scaled spaces, from 1 to kMaxBlanks, within tolerance. With a 4 px space, a gap of 8.2
        // px gives 2 blanks; a gap of 6 px rounds to 2 but misses 8 px by 2, so the glyph starts a
        // new run.
        if (std::abs(gap) >= kTolerance) {
          const float space = open.space * scale;
          blanks = space > 0 ? static_cast<int>(std::lround(gap / space)) : 0;
          joins =
              blanks >= 1 && blanks <= kMaxBlanks && std::abs(gap - blanks * space) < kTolerance;
        }
      }
      if (!joins) {
        close();
        // A new run starts at the pen and line top, taking this glyph's colour and style for the
        // whole run.
        open = Open{{{}, {pen_x, line_y}, {pen_x, line_y}, v[i].col, g.style},
                    list,
                    line_y,
                    pen_x,
                    g.space_advance};
        has_open = true;
        blanks = 0;
      }
      open.run.text.append(static_cast<std::size_t>(blanks), ' ');
      core::append_utf8(open.run.text, g.code_point);
      // The pen moves by the scaled advance, and max grows to cover a line box as tall as the
      // scaled font size.
      open.pen_end = pen_x + g.advance * scale;
      open.run.max = {std::max(open.run.max.x, open.pen_end),
                      std::max(open.run.max.y, line_y + g.font_size * scale)};
      i += 3;
    }
  }
  close();
}

}  // namespace j4::testing
