// The bins of a 2048-sample frame's spectrum that the analyser shows, keeps
// in a colony file and journals: 10..512. Known here, below both the
// analysis and the journal, so that both have them from one place.
#pragma once

#include <cstdint>

namespace Fourier {

inline constexpr std::int32_t kFirstBin = 10;
inline constexpr std::int32_t kLastBin = 512;

} // namespace Fourier
