#pragma once
// Closes an `if constexpr` chain over a variant's alternatives, so that a new
// alternative fails to compile instead of reaching another's branch.

namespace j4::core {

// Always false, yet dependent on T: a static_assert on it fails only where instantiated.
template <class>
inline constexpr bool kAlwaysFalse = false;

}  // namespace j4::core
