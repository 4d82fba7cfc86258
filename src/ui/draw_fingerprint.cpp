/*
 * Reduces a frame's draw data to 64 bits with an FNV-1a variant that mixes whole 64-bit words at a
 * time. draw_fingerprint feeds the hasher the clear colour, the display geometry and, for every
 * draw list, its raw vertex and index bytes and each command's clip rectangle, texture, offsets,
 * count and callback.
 */
#include "ui/draw_fingerprint.hpp"

#include <imgui.h>

#include <cstring>

namespace j4::ui {
namespace {

// FNV-1a over 64-bit words; the tail is padded with zeros.
class Hasher {
 public:
  void bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t i = 0;
    // Thirteen bytes, for example, mix one full word, then the last five bytes padded with three
    // zeros, then the size 13; mixing the size keeps a buffer apart from the same buffer with zero
    // bytes added.
    for (; i + 8 <= size; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      mix(word);
    }
    if (i < size) {
      std::uint64_t word = 0;
      std::memcpy(&word, p + i, size - i);
      mix(word);
    }
    mix(size);
  }
  template <typename T>
  void value(const T& v) {
    // Hashes the object's bytes directly, so it is only meant for plain values such as floats,
    // vectors and pointers.
    bytes(&v, sizeof v);
  }
  std::uint64_t digest() const { return state_; }

 private:
  void mix(std::uint64_t word) {
    state_ ^= word;
    state_ *= 0x100000001b3ULL;
  }
  std::uint64_t state_ = 0xcbf29ce484222325ULL;
};

}  // namespace

std::uint64_t draw_fingerprint(const ImDrawData& data, const std::array<float, 4>& clear_color) {
  Hasher h;
  h.value(clear_color);
  h.value(data.DisplayPos);
  h.value(data.DisplaySize);
  h.value(data.FramebufferScale);
  // The list count is mixed before the lists so that work moving from one list to another changes
  // the digest.
  h.value(data.CmdListsCount);
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList* list = data.CmdLists[n];
    h.bytes(list->VtxBuffer.Data,
            static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
    h.bytes(list->IdxBuffer.Data,
            static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      h.value(cmd.ClipRect);
      h.value(cmd.TextureId);
      h.value(cmd.VtxOffset);
      h.value(cmd.IdxOffset);
      h.value(cmd.ElemCount);
      // A user callback draws something the lists do not describe.
      h.value(reinterpret_cast<std::uintptr_t>(cmd.UserCallback));
    }
  }
  return h.digest();
}

}  // namespace j4::ui
