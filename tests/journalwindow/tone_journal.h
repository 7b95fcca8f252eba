// A journal of the test's own: recordings every 15 minutes, a tone on a flat
// floor, day by day as the test lists them.
#pragma once

#include <QTemporaryDir>

#include <cmath>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "support/journal_samples.h"

namespace journalwindow_test {

inline constexpr std::int64_t kDayMs = 86'400'000;
inline constexpr std::int64_t kSpacingMs = 15 * 60'000;
inline constexpr double kHzPerBin = 5.0; // bins 10..512: 50..2560 Hz
inline constexpr double kFloor = 1.0;    // 0 dB
inline constexpr double kTone = 1000.0;  // 60 dB

// A recording with a tone at `toneHz`: its bin at kTone, the two on either
// side at a tenth of it, everything else at kFloor.
inline journal::Entry ToneEntry(const std::string& colony, std::int64_t timeMs, double toneHz,
                                std::uint64_t seed = 1) {
    journal::Entry e = testing_support::SampleEntry(colony, timeMs, seed);
    e.hzPerBin = kHzPerBin;
    e.sampleRate = 2048 * kHzPerBin;
    e.magnitudes.assign(journal::kBinCount, kFloor);
    const auto k = static_cast<std::size_t>(std::lround(toneHz / kHzPerBin)) - journal::kFirstBin;
    e.magnitudes[k] = kTone;
    e.magnitudes[k - 1] = e.magnitudes[k + 1] = kTone / 10.0;
    e.maximaHz = {toneHz};
    return e;
}

// One day of recordings (96, every 15 minutes from midnight UTC).
inline std::vector<journal::Entry> Day(const std::string& colony, std::int64_t dayStartMs,
                                       double toneHz) {
    std::vector<journal::Entry> day;
    for (int i = 0; i < 96; ++i)
        day.push_back(ToneEntry(colony, dayStartMs + i * kSpacingMs, toneHz, i + 1));
    return day;
}

// 2026-05-01: 300 Hz, 05-02: 400 Hz, 05-03: nothing, 05-04: 300 Hz, for
// colony "1"; colony "2" 500 Hz on 05-01 only; a reference for colony "1".
struct ToneJournal {
    QTemporaryDir dir;
    std::string path;
    std::int64_t day0 = *journal::ParseTime("2026-05-01");
    ToneJournal() : path(dir.filePath(QStringLiteral("journal.sqlite")).toStdString()) {
        auto j = journal::Journal::Open(path);
        std::vector<journal::Entry> all;
        for (const auto& [day, hz] : {std::pair{0, 300.0}, {1, 400.0}, {3, 300.0}}) {
            auto d = Day("1", day0 + day * kDayMs, hz);
            all.insert(all.end(), d.begin(), d.end());
        }
        auto other = Day("2", day0, 500.0);
        all.insert(all.end(), other.begin(), other.end());
        journal::Entry ref = ToneEntry("1", day0 + 2 * kDayMs + 3600'000, 250.0);
        ref.kind = journal::Kind::Reference;
        ref.fitCoefficients.clear();
        all.push_back(ref);
        j->AppendAll(all);
    }
    std::int64_t DayMs(int day) const { return day0 + day * kDayMs; }
};

} // namespace journalwindow_test
