// What the X11 clipboard takes from other clients: STRING's Latin-1 and the
// atom pairs of a MULTIPLE request. Any bytes decode from Latin-1 to valid
// UTF-8, one code point a byte, and encode back to themselves; any bytes
// encode to Latin-1 one byte per code point ('?' for each invalid sequence);
// a pair list parses only as whole pairs of format 32, which give its bytes
// back.

#include <cstring>

#include "core/util/text.hpp"
#include "fuzz_check.hpp"
#include "peer/clipboard_conversions_xcb.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace core = j4::core;
  namespace peer = j4::peer;
  const std::string_view bytes = j4::fuzz::as_text({data, size});

  const std::string utf8 = peer::latin1_to_utf8(bytes);
  FUZZ_CHECK(core::is_valid_utf8(utf8));
  FUZZ_CHECK(core::count_code_points(utf8) == size);
  FUZZ_CHECK(peer::utf8_to_latin1(utf8) == bytes);

  const std::string latin1 = peer::utf8_to_latin1(bytes);
  FUZZ_CHECK(latin1.size() == core::count_code_points(bytes));

  // The first byte stands for the property's format, the rest for its value.
  if (size == 0) return 0;
  const std::uint8_t format = data[0];
  const std::string_view value = bytes.substr(1);
  const auto pairs = peer::atom_pairs_of(format, value);
  FUZZ_CHECK(pairs.has_value() == (format == 32 && value.size() % 8 == 0));
  if (pairs) {
    FUZZ_CHECK(pairs->size() * 8 == value.size());
    FUZZ_CHECK(pairs->empty() || std::memcmp(pairs->data(), value.data(), value.size()) == 0);
  }
  return 0;
}
