#pragma once
// What the seed programs share. A fuzz target whose parsers have bounds of
// many kilobytes gets, in fuzz/seeds/<name>.cpp, a program that writes its
// seeds at those bounds (an input just at a bound and one just past it), made
// from the bounds in the code and with the program's own writers where a
// format asks for them:
//
//   j4_fuzz_seeds_<name> FOLDER     writes each seed as a file of FOLDER
//
// scripts/fuzz runs it before each run of the target and starts the target
// from that folder as well as from fuzz/corpus/<name>/: seeds of up to a
// mebibyte need not be kept in the tree, and follow the bounds they test.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace j4::fuzz {

struct Seed {
  std::string name;   // the file's name
  std::string bytes;  // the input, as the target is given it
};

// Stops a seed program whose seed does not come out as meant (a bound moved,
// a target reads its input another way): a seed that misses its bound would
// make the fuzz run test less than it says.
inline void seed_check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "seed program: %s\n", what);
  std::exit(1);
}

// `text` as FuzzedDataProvider's ConsumeRandomLengthString takes it from the
// front of an input and stops: each backslash doubled, then a backslash and
// another byte.
inline std::string provider_string(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\\') out += c;
  }
  return out + "\\;";
}

// The main of a seed program: writes `seeds` into the folder named by the one
// argument. Returns the exit status (2 for a wrong call, 1 when a file cannot
// be written).
inline int write_seeds(int argc, char** argv, const std::vector<Seed>& seeds) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argc > 0 ? argv[0] : "seeds");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  for (const Seed& seed : seeds) {
    std::ofstream out(folder / seed.name, std::ios::binary | std::ios::trunc);
    out.write(seed.bytes.data(), static_cast<std::streamsize>(seed.bytes.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], (folder / seed.name).c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace j4::fuzz
