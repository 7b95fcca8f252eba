// The journal window on a year of one colony (365 days of 15-minute
// recordings, 35 040 entries in SQLite): from opening it to its first drawn
// heat map, and the redraw after a resize. Targets: 1 s and 100 ms.
#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <chrono>
#include <cmath>
#include <random>

#include "journal/journal.h"
#include "journalwindow/journal_window.h"
#include "support/journal_samples.h"

namespace {

constexpr std::int64_t kYearStart = 1'735'689'600'000; // 2025-01-01
constexpr std::int64_t kPeriodMs = 15 * 60 * 1000;

const std::string& Year() {
    static QTemporaryDir dir;
    static const std::string path = [] {
        const std::string p = dir.filePath(QStringLiteral("year.sqlite")).toStdString();
        auto j = journal::Journal::Open(p);
        std::mt19937_64 rng(2025);
        std::uniform_real_distribution<double> noise(0.0, 1.0);
        std::vector<journal::Entry> day;
        for (std::int64_t d = 0; d < 365; ++d) {
            day.clear();
            for (int slot = 0; slot < 96; ++slot) {
                auto e =
                    testing_support::SampleEntry("1", kYearStart + (d * 96 + slot) * kPeriodMs);
                const double centre = 180.0 + 40.0 * std::sin(static_cast<double>(d) / 58.0);
                const double height = 2.0 + std::sin(static_cast<double>(slot) / 15.0);
                for (std::size_t k = 0; k < e.magnitudes.size(); ++k) {
                    const double x = (static_cast<double>(k) - centre) / 30.0;
                    e.magnitudes[k] = 0.05 + height / (1.0 + x * x) + 0.02 * noise(rng);
                }
                e.maximaHz = {centre * e.hzPerBin, (centre + 90.0) * e.hzPerBin};
                day.push_back(std::move(e));
            }
            j->AppendAll(day);
        }
        return p;
    }();
    return path;
}

// Opening the window on colony 1, all of it, until the heat map is on screen.
void BM_OpenYearToFirstHeatMap(benchmark::State& state) {
    const std::string& path = Year();
    std::size_t entries = 0;
    for (auto _ : state) {
        int drawn = 0;
        {
            journalwindow::JournalWindow w(path, QStringLiteral("1"));
            QObject::connect(w.heatPlot(), &QCustomPlot::afterReplot, [&] { ++drawn; });
            w.resize(1200, 820);
            w.show();
            w.waitForJournal(); // read on the window's reader thread
            QApplication::processEvents();
            w.heatPlot()->repaint(); // the replotted buffer onto the screen
            entries = w.entryCount();
            state.PauseTiming();
        }
        QApplication::processEvents();
        state.ResumeTiming();
        (void)drawn;
    }
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_OpenYearToFirstHeatMap)->Unit(benchmark::kMillisecond)->Iterations(5);

// A resize of the open window: every plot laid out and drawn again.
void BM_ResizeRedraw(benchmark::State& state) {
    journalwindow::JournalWindow w(Year(), QStringLiteral("1"));
    w.resize(1200, 820);
    w.show();
    w.waitForJournal();
    QApplication::processEvents();
    int replots = 0;
    QObject::connect(w.heatPlot(), &QCustomPlot::afterReplot, [&] { ++replots; });
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        w.resize(wide ? 1400 : 1200, wide ? 960 : 820);
        QApplication::processEvents();
        w.heatPlot()->repaint();
    }
    state.counters["heat_ms"] = w.heatPlot()->replotTime(true);
    state.counters["spectra_ms"] = w.spectraPlot()->replotTime(true);
    state.counters["trends_ms"] = w.trendsPlot()->replotTime(true);
    state.counters["heat_replots_per_resize"] =
        static_cast<double>(replots) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ResizeRedraw)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
