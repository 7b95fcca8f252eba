// `hive-analyzer import` run as the real program, start-up and journal
// writes included: a long recorder's file (30 minutes at 48 kHz, 16-bit) and
// a folder of short ones (60 files of 4 s at 48 kHz). "realtime" is the
// sound's duration over the import's time (how many times faster than real
// time); "files_per_s" the short files imported per second. Each iteration
// imports into an empty journal. Run with --benchmark_repetitions=N for
// min/median/max.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>

#include "monitor/process.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kRate = 48000;

// A hum with harmonics and noise, as a hive sounds.
void WriteHive(const std::string& path, double seconds, std::uint32_t seed) {
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(seconds * kRate));
    std::uint32_t noise = seed;
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / kRate;
        const double v = 6000.0 * std::sin(2.0 * M_PI * 245.0 * t) +
                         2000.0 * std::sin(2.0 * M_PI * 490.0 * t) +
                         (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 2000.0;
        pcm[i] = static_cast<std::int16_t>(std::lround(v));
    }
    testing_support::WriteWav16(path, kRate, pcm);
}

struct Files {
    testing_support::TempDir dir{"hive-import-bench"};
    std::string longFile;
    std::vector<std::string> shortFiles;
    Files() {
        longFile = dir.File("20260501_000000.wav");
        WriteHive(longFile, 1800.0, 1);
        for (int i = 0; i < 60; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "short_20260502_%02d%02d00.wav", i / 60, i % 60);
            shortFiles.push_back(dir.File(name));
            WriteHive(shortFiles.back(), 4.0, static_cast<std::uint32_t>(i + 2));
        }
    }
};

Files& TheFiles() {
    static Files files;
    return files;
}

void Import(const std::vector<std::string>& files, const std::string& dataDir) {
    fs::remove_all(dataDir);
    std::vector<std::string> args = {HIVE_ANALYZER_BINARY, "import", "--colony", "1",
                                     "--data-dir",         dataDir};
    args.insert(args.end(), files.begin(), files.end());
    monitor_test::Process p(args);
    const auto status = p.Wait(600s);
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        std::fprintf(stderr, "import failed: %s\n", p.err.c_str());
}

void BM_ImportLongFile(benchmark::State& state) {
    Files& f = TheFiles();
    const std::string data = f.dir.File("data-long");
    for (auto _ : state)
        Import({f.longFile}, data);
    state.counters["realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 1800.0, benchmark::Counter::kIsRate);
    state.counters["sound_min_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 30.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportLongFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_ImportShortFiles(benchmark::State& state) {
    Files& f = TheFiles();
    const std::string data = f.dir.File("data-short");
    for (auto _ : state)
        Import(f.shortFiles, data);
    state.counters["files_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 60.0, benchmark::Counter::kIsRate);
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * 240.0,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportShortFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
BENCHMARK_MAIN();
