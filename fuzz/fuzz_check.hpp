#pragma once
// What the fuzz targets share: a check that turns a broken property into a
// finding, and a deterministic way to cut an input into pieces.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

// Stops the run with the failed condition named; libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)

namespace j4::fuzz {

inline std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Piece lengths that add up to `size`, drawn from a generator seeded with the
// input itself: the same input is always cut the same way, and any input is
// cut somewhere (pieces of 0 bytes included, to feed nothing now and then).
inline std::vector<std::size_t> split_points(std::span<const std::uint8_t> input) {
  std::uint64_t state = 0xcbf29ce484222325ULL;  // FNV-1a of the input
  for (std::uint8_t byte : input) state = (state ^ byte) * 0x100000001b3ULL;
  std::vector<std::size_t> pieces;
  std::size_t left = input.size();
  while (left > 0) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const std::uint64_t draw = state >> 33;
    // Mostly short pieces, sometimes a long one.
    const std::size_t limit = (draw & 7) == 0 ? left : std::min<std::size_t>(left, 16);
    const std::size_t piece = static_cast<std::size_t>((draw >> 3) % (limit + 1));
    pieces.push_back(piece);
    left -= piece;
  }
  return pieces;
}

}  // namespace j4::fuzz
