#pragma once
// The portable console's texts as strings, for comparing with what a test saw.

#include <string>

#include "portable/portable_text.hpp"

namespace j4::testing {

inline std::string text(portable::PortableText id) {
  return std::string(portable::portable_text(id));
}

}  // namespace j4::testing
