// Journal entries for tests and benchmarks: every field set, reals with all
// their bits in use, so a lossy store or a swapped column shows.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "journal/journal.h"

namespace testing_support {

// Fills one recording entry from the colony, the time and the seed alone, so equal arguments give
// equal entries that a test can compare field by field. The magnitudes form a bell around bin 180,
// on a floor of 0.05, with seeded noise on top.
inline journal::Entry SampleEntry(const std::string& colony, std::int64_t timeMs,
                                  std::uint64_t seed = 1) {
    journal::Entry e;
    e.timeMs = timeMs;
    e.kind = journal::Kind::Recording;
    e.colony = colony;
    e.colonyNumber = journal::ColonyNumberOf(colony);
    e.source = "hive:" + std::to_string(seed);
    e.sampleRate = 2793.1234567891 + static_cast<double>(seed % 7);
    e.hzPerBin = 1.36376953125;
    e.sampleDelay = 3;
    e.smoothWidth = 5;
    e.outputGain = 30.000000000000004;
    e.inputSensitivity = 1.1;
    e.frames = 10;
    std::uint64_t x = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    e.magnitudes.resize(journal::kBinCount);
    for (std::size_t k = 0; k < e.magnitudes.size(); ++k) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift keeps the top 53 bits, as many as a double's significand holds, and the
        // divisor is 2^53, so noise lies in [0, 1) and adds less than 0.01 to a bin.
        const double noise = static_cast<double>(x >> 11) / 9007199254740992.0;
        e.magnitudes[k] = 0.05 +
                          3.0 * std::exp(-std::pow((static_cast<double>(k) - 180.0) / 25.0, 2)) +
                          0.01 * noise;
    }
    e.fitCoefficients = {0.0, 1.0 / 3.0, -2.5e-3, 1.0e-5, -3.3e-8, 1.0e-10, -1.0e-13, 1.0e-17, 0.0};
    // 1e-320 is subnormal: a store that flushes such values to zero fails the comparison.
    e.maximaHz = {274.0, 410.0, 1e-320};
    e.levelMinVolts = 1.2352941176470589;
    e.levelMaxVolts = 3.764705882352941;
    return e;
}

} // namespace testing_support
