// The monitor killed (SIGKILL) at random moments, many times over, on one
// journal: after every kill the journal must be sound and hold every entry
// the monitor printed (it prints after the commit), each one whole. Reports
// the rounds, the entries and the damaged or lost ones (which must be 0).
// HIVE_KILL_ROUNDS sets the rounds (default 200).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "journal/journal.h"
#include "monitor/process.h"

namespace {

void BM_KillMonitorAtRandomMoments(benchmark::State& state) {
    const char* env = std::getenv("HIVE_KILL_ROUNDS");
    const int rounds = env ? std::atoi(env) : 200;
    char tmpl[] = "/tmp/hive-kill-bench-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    std::ofstream(dir + "/nastav.cfg", std::ios::binary) << "1\r\n1\r\n1\r\n0\r\n1\r\n10000\r\n";
    std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<int> when(150, 1200);
    std::size_t printed = 0, lost = 0, damaged = 0, unsound = 0, entries = 0;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            monitor_test::Process p({HIVE_ANALYZER_BINARY, "monitor", "--data-dir", dir, "--colony",
                                     std::to_string(round % 5 + 1), "--every", "0s", "--frames",
                                     "1"});
            std::this_thread::sleep_for(std::chrono::milliseconds(when(rng)));
            p.Signal(SIGKILL);
            p.Wait(std::chrono::seconds(5));
            printed += monitor_test::CountLines(p.out, "  colony ");
            auto j = journal::Journal::Open(dir + "/journal.sqlite");
            if (j->CheckIntegrity() != "ok") ++unsound;
            const auto all = j->Entries({});
            if (all.size() < printed) lost += printed - all.size();
            for (const auto& e : all)
                if (e.magnitudes.size() != 503 || e.fitCoefficients.size() != 9) ++damaged;
            printed = all.size();
            entries = all.size();
        }
    }
    state.counters["rounds"] = rounds;
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["lost"] = static_cast<double>(lost);
    state.counters["damaged"] = static_cast<double>(damaged);
    state.counters["unsound"] = static_cast<double>(unsound);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_KillMonitorAtRandomMoments)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
