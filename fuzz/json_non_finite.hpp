#pragma once
// For the targets that write back what the JSON reader read: a number beyond
// the range of a double reads as infinite, and is written as null.

#include <cmath>

#include "core/util/json.hpp"

namespace j4::fuzz {

// Whether `value` holds an infinite number anywhere.
inline bool holds_non_finite(const j4::core::json::Json& value) {
  if (value.is_number_float()) return !std::isfinite(value.get<double>());
  if (value.is_structured()) {
    for (const auto& item : value) {
      if (holds_non_finite(item)) return true;
    }
  }
  return false;
}

}  // namespace j4::fuzz
