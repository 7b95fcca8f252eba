// Picture rows from values of any size. The curves are drawn with 32-bit
// ordinates; a value beyond that range is held at its end instead of wrapping
// round to the other side of the picture, so a peak far above the picture
// stays above it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "runtime/runtime.h"

namespace analysis {

inline std::int32_t Saturated(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The nearest integer to v (halves to even) for any real: limited to +-2^62
// first, so that no value overflows the conversion; NaN counts as 0.
inline std::int64_t NearestLimited(long double v) {
    constexpr long double kLimit = 4611686018427387904.0L; // 2^62
    if (v != v) return 0;
    return rt::Nearest(std::clamp(v, -kLimit, kLimit));
}

// The row `height` pixels above row `base`.
inline std::int32_t RowAbove(std::int64_t base, long double height) {
    return Saturated(base - NearestLimited(height));
}

} // namespace analysis
