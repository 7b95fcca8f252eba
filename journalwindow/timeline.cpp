/*
 * Turns journal entries into the numbers the window plots: levels in dB, band levels, the
 * strongest frequency and a grid of time against frequency. LevelsOf() settles the width of a bin
 * first, then works out the peak and the bands with it from the raw magnitudes. BuildHeatGrid()
 * plans the columns, sums the levels into them and hands the result to GridOf(), which fills short
 * gaps and also takes column levels obtained elsewhere. Bands and period bounds are read from text
 * by functions that return nullopt for what they can't read. Nothing here keeps state between
 * calls.
 */
#include "journalwindow/timeline.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "analysis/true_peaks.h"

namespace journalwindow {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;

// Strips spaces and tabs only. Blank text has to return early, since substr() throws when started
// at npos.
std::string Trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    const auto b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// Reads with the classic locale, so the decimal mark is a point whatever the system's language.
std::optional<double> Number(const std::string& text) {
    const std::string t = Trim(text);
    if (t.empty()) return std::nullopt;
    std::istringstream in(t);
    in.imbue(std::locale::classic());
    double v = 0.0;
    in >> v;
    // The whole text must be the number: "300x" stops at the x, short of the end, and is refused.
    if (!in || !in.eof() || !std::isfinite(v)) return std::nullopt;
    return v;
}

} // namespace

// The floor meets the curve: 20 * log10(1e-12) is exactly -240.
double LevelDb(double magnitude) {
    return magnitude > 1e-12 ? 20.0 * std::log10(magnitude) : -240.0;
}

std::vector<Band> DefaultBands() {
    return {{100.0, 300.0}, {300.0, 500.0}, {500.0, 700.0}};
}

// Empty items are skipped, so a trailing comma does no harm, but one bad band refuses the whole
// text.
std::optional<std::vector<Band>> ParseBands(const std::string& text) {
    std::vector<Band> bands;
    std::string item;
    std::string all = text;
    // Leaves one separator to split at; a comma therefore can't serve as a decimal mark.
    std::replace(all.begin(), all.end(), ';', ',');
    std::istringstream in(all);
    while (std::getline(in, item, ',')) {
        if (Trim(item).empty()) continue;
        // A dash between the two numbers; a leading minus is not a band.
        const auto dash = item.find('-', item.find_first_not_of(" \t") + 1);
        // The search starts one past the first character that isn't blank. "100-300" splits at
        // index 3; "-5-10" splits at its second dash and is then refused for its negative low end.
        if (dash == std::string::npos) return std::nullopt;
        const auto low = Number(item.substr(0, dash));
        const auto high = Number(item.substr(dash + 1));
        if (!low || !high || *low < 0.0 || *low >= *high) return std::nullopt;
        bands.push_back({*low, *high});
    }
    if (bands.empty()) return std::nullopt;
    return bands;
}

std::string FormatBands(const std::vector<Band>& bands) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    for (std::size_t i = 0; i < bands.size(); ++i)
        out << (i ? ", " : "") << bands[i].lowHz << '-' << bands[i].highHz;
    return out.str();
}

// With 2 Hz per bin, 301 Hz gives 150.5, rounded to bin 151, less kFirstBin for the index. The
// index is signed so that a frequency below the first bin shows as negative.
double EntryLevels::LevelAt(double hz) const {
    if (hzPerBin <= 0.0 || levelDb.empty()) return std::nan("");
    const long long k = std::llround(hz / hzPerBin) - journal::kFirstBin;
    if (k < 0 || k >= static_cast<long long>(levelDb.size())) return std::nan("");
    return levelDb[static_cast<std::size_t>(k)];
}

// Works on the entry's own hzPerBin, not TrueHzPerBin(), for the bin lookup and the fallback
// alike. Of equal maxima the first wins.
double StrongestMaximumHz(const journal::Entry& e) {
    if (e.magnitudes.empty() || e.hzPerBin <= 0.0) return std::nan("");
    double best = std::nan("");
    // Below any magnitude, so a maximum of 0 still counts; still negative after the loop means no
    // maximum fell within the bins.
    double bestMagnitude = -1.0;
    for (const double hz : e.maximaHz) {
        const long long k = std::llround(hz / e.hzPerBin) - journal::kFirstBin;
        if (k < 0 || k >= static_cast<long long>(e.magnitudes.size())) continue;
        const double m = e.magnitudes[static_cast<std::size_t>(k)];
        if (m > bestMagnitude) {
            bestMagnitude = m;
            best = hz;
        }
    }
    if (bestMagnitude >= 0.0) return best;
    const auto top = std::max_element(e.magnitudes.begin(), e.magnitudes.end());
    return e.FrequencyOf(static_cast<std::size_t>(top - e.magnitudes.begin()));
}

double TrueHzPerBin(const journal::Entry& e) {
    return analysis::EntryScale(e.sampleRate, e.hzPerBin).hzPerBin;
}

bool ScaleKnown(const journal::Entry& e) {
    return analysis::EntryScale(e.sampleRate, e.hzPerBin).origin !=
           analysis::ScaleOrigin::Uncalibrated;
}

namespace {

// The sound's own strongest peak, not the fitted curve's: a degree-7 curve
// over the whole spectrum puts its maxima far from the colony's hum.
double StrongestPeakHz(const journal::Entry& e, double hzPerBin) {
    const auto peaks = analysis::StrongestPeaks(e.magnitudes, hzPerBin, 1, journal::kFirstBin);
    return peaks.empty() ? std::nan("") : peaks.front().hz;
}

} // namespace

EntryLevels LevelsOf(const journal::Entry& e, const std::vector<Band>& bands) {
    std::vector<float> levelDb(e.magnitudes.size());
    journal::LevelsDbOf(e.magnitudes.data(), levelDb.data(), levelDb.size());
    return LevelsOf(e, std::move(levelDb), bands);
}

// The peak and the bands come from e.magnitudes, so they are right even when levelDb is passed
// empty. hzPerBin must be set before both.
EntryLevels LevelsOf(const journal::Entry& e, std::vector<float> levelDb,
                     const std::vector<Band>& bands) {
    EntryLevels l;
    l.id = e.id;
    l.timeMs = e.timeMs;
    l.colony = e.colony;
    l.kind = e.kind;
    l.hzPerBin = TrueHzPerBin(e);
    l.scaleKnown = ScaleKnown(e);
    l.levelDb = std::move(levelDb);
    l.strongestHz = StrongestPeakHz(e, l.hzPerBin);
    l.bandDb.reserve(bands.size());
    for (const Band& b : bands)
        l.bandDb.push_back(BandLevelDb(e.magnitudes, l.hzPerBin, b));
    return l;
}

double BandLevelDb(const std::vector<double>& magnitudes, double hzPerBin, const Band& band) {
    if (hzPerBin <= 0.0 || magnitudes.empty()) return std::nan("");
    const auto frequencyOf = [&](std::size_t k) {
        return static_cast<double>(journal::kFirstBin + static_cast<std::int32_t>(k)) * hzPerBin;
    };
    // The bins k with lowHz <= f(k) < highHz, found without walking them all.
    const double first = std::ceil(band.lowHz / hzPerBin) - journal::kFirstBin;
    // The end is exclusive: at 10 Hz per bin, 100-300 Hz takes bins 10 to 29, and a band starting
    // at 300 begins with bin 30, so neighbours share none.
    const double end = std::ceil(band.highHz / hzPerBin) - journal::kFirstBin;
    const auto size = static_cast<double>(magnitudes.size());
    // Clamped while still a double, since converting a negative or too large value to size_t is
    // undefined.
    std::size_t k0 = static_cast<std::size_t>(std::clamp(first, 0.0, size));
    std::size_t k1 = static_cast<std::size_t>(std::clamp(end, 0.0, size));
    // ceil() can land one bin off when f(k) sits on the edge: settle by the rule itself.
    while (k0 > 0 && frequencyOf(k0 - 1) >= band.lowHz)
        --k0;
    while (k0 < k1 && frequencyOf(k0) < band.lowHz)
        ++k0;
    while (k1 > k0 && frequencyOf(k1 - 1) >= band.highHz)
        --k1;
    while (k1 < magnitudes.size() && frequencyOf(k1) < band.highHz)
        ++k1;
    // A band beyond the bins, or one so narrow that it falls between two, has nothing to average.
    if (k1 <= k0) return std::nan("");
    double power = 0.0;
    for (std::size_t k = k0; k < k1; ++k) {
        const double m = magnitudes[k];
        power += m > 1e-12 ? m * m : 1e-24;
    }
    // Averages powers, not decibels: magnitudes 1 and 0.1 give a mean power of 0.505, about -3 dB,
    // where averaging 0 and -20 dB would give -10.
    return 10.0 * std::log10(power / static_cast<double>(k1 - k0));
}

std::int64_t TypicalSpacingMs(const std::vector<const EntryLevels*>& entries) {
    if (entries.size() < 2) return 0;
    std::vector<std::int64_t> d;
    d.reserve(entries.size() - 1);
    for (std::size_t i = 1; i < entries.size(); ++i)
        d.push_back(entries[i]->timeMs - entries[i - 1]->timeMs);
    // A median, so a long gap doesn't stretch it: spacings of 10, 10 and 60 minutes give 10. For
    // an even count it is the upper of the middle two.
    std::nth_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(d.size() / 2), d.end());
    return std::max<std::int64_t>(d[d.size() / 2], 0);
}

HeatGrid GridOf(journal::ColumnLevels levels) {
    const journal::ColumnLayout& l = levels.layout;
    HeatGrid g;
    g.fromMs = l.fromMs;
    g.columnMs = l.columnMs;
    g.columns = l.columns;
    g.maxColumns = l.maxColumns;
    // With entries 10 minutes apart, a 30-minute column counts as merged.
    g.merged = l.columnMs > std::max<std::int64_t>(l.spacingMs, 1);
    if (l.rows == 0) return g; // nothing to draw: no rows
    g.lowHz = l.lowHz;
    g.rowHz = l.rowHz;
    g.rows = l.rows;
    g.values = std::move(levels.means);
    // Without a known spacing an entry reaches one column's width past its time.
    const std::int64_t hold = l.spacingMs > 0 ? l.spacingMs + l.spacingMs / 2 : g.columnMs;
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    for (int col = 0; col < g.columns; ++col) {
        const std::size_t base = static_cast<std::size_t>(col) * static_cast<std::size_t>(g.rows);
        const std::int64_t newest = levels.newestMs[static_cast<std::size_t>(col)];
        // The smallest int64 marks a column without entries.
        if (newest != std::numeric_limits<std::int64_t>::min()) {
            last = newest;
            continue;
        }
        // An empty column within reach of the last entry carries it on.
        const std::int64_t start = g.fromMs + col * g.columnMs;
        // Copies the column before, which may itself be a copy, so one entry can fill several.
        // With spacing and columns of 10 minutes, an entry at minute 9 reaches to 24: the columns
        // starting at 10 and 20 are filled, the one at 30 stays a gap.
        if (col > 0 && last != std::numeric_limits<std::int64_t>::min() && start < last + hold)
            std::copy_n(g.values.begin() + static_cast<std::ptrdiff_t>(base - g.rows), g.rows,
                        g.values.begin() + static_cast<std::ptrdiff_t>(base));
    }
    return g;
}

HeatGrid BuildHeatGrid(const std::vector<const EntryLevels*>& entries, std::int64_t fromMs,
                       std::int64_t toMs, int maxColumns) {
    std::vector<journal::EntryHead> heads;
    heads.reserve(entries.size());
    for (const auto* e : entries)
        heads.push_back(
            {e->id, e->timeMs, e->hzPerBin, static_cast<std::int32_t>(e->levelDb.size())});
    // The layout must be fixed before any level is added, hence two passes over the entries.
    journal::ColumnSums sums(journal::PlanColumns(heads, fromMs, toMs, maxColumns));
    for (const auto* e : entries)
        sums.Add(e->timeMs, e->hzPerBin, e->levelDb.data(), e->levelDb.size());
    return GridOf(
        {sums.layout(), sums.Means(), sums.Newest(), static_cast<std::int64_t>(entries.size())});
}

std::optional<std::int64_t> PeriodBound(const std::string& text, bool upper) {
    const auto t = journal::ParseTime(text);
    // Ten characters means a date without a time; as an upper bound it moves to the start of the
    // next day.
    if (t && upper && text.size() == 10) return *t + kDayMs;
    return t;
}

} // namespace journalwindow
