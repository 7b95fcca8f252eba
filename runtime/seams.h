// The runtime's collaborators a test may replace (rt::Seam, runtime/seam.h).
#pragma once

#include <cstdint>

#include "runtime/seam.h"

namespace rt::seams {

// The numbers rt::Random draws, in 0 .. range-1. Empty: the runtime's own
// sequence, the same in every run (rt::RandomSequence from seed 0).
inline Seam<std::int32_t(std::int32_t range)> Random;

inline void ResetAll() {
    Random.Reset();
}

} // namespace rt::seams
