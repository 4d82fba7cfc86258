#pragma once
// What a built program offers the libraries it loads: the defined names of its
// dynamic symbol table (nm -D --defined-only).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace j4::testing {

// The names starting with `prefix` that the program or library at `path`
// exports, without their version ("gnutls_init@GNUTLS_3_4" gives
// "gnutls_init"). Nothing when nm cannot read it.
std::optional<std::vector<std::string>> exported_symbols(const std::filesystem::path& path,
                                                         std::string_view prefix);

}  // namespace j4::testing
