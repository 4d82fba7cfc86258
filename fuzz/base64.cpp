// Base64 and base64url: only canonical text decodes, so a decoded text is the
// encoding of its bytes; any bytes encode to a text that decodes back to them.

#include "core/util/base64.hpp"

#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace core = j4::core;
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string_view text = j4::fuzz::as_text(bytes);

  if (const auto decoded = core::decode_base64(text)) {
    FUZZ_CHECK(core::encode_base64(*decoded) == text);
  }
  if (const auto decoded = core::decode_base64url(text)) {
    FUZZ_CHECK(core::encode_base64url(*decoded) == text);
  }

  const std::string standard = core::encode_base64(bytes);
  FUZZ_CHECK(standard.size() == (size + 2) / 3 * 4);
  const auto back = core::decode_base64(standard);
  FUZZ_CHECK(back && std::ranges::equal(*back, bytes));

  const std::string url = core::encode_base64url(bytes);
  FUZZ_CHECK(url.size() == (size * 4 + 2) / 3);
  FUZZ_CHECK(url.find_first_of("+/=") == std::string::npos);
  const auto url_back = core::decode_base64url(url);
  FUZZ_CHECK(url_back && std::ranges::equal(*url_back, bytes));
  return 0;
}
