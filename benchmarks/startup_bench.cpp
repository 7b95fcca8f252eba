// Start-up to the first painted window: hive-analyzer (on the simulated hive,
// as it starts by default, and with nothing on COM1) against a minimal Qt window of the same size,
// each a fresh process, in interleaved pairs, timed from before the spawn to the child's "painted"
// on its stdout. On the display DISPLAY names, or else on an Xvfb of the benchmark's own; the
// context lines say which.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Seconds from the spawn of `argv` to the line it prints after its first
// paint; negative when it ended without one.
double secondsToPainted(const std::vector<std::string>& args, const std::string& dir) {
    int out[2];
    if (pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    char old[4096];
    if (!getcwd(old, sizeof old) || chdir(dir.c_str()) != 0) return -1; // the analyser's AppDir
    const auto start = Clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    if (chdir(old) != 0) return -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return -1;
    }
    std::string seen;
    char buf[64];
    double seconds = -1;
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) {
        seen.append(buf, static_cast<std::size_t>(n));
        if (seen.find("painted\n") != std::string::npos) {
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            break;
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return seconds;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// An Xvfb of our own when there is no display.
struct Display {
    pid_t xvfb = 0;
    Display() {
        if (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) {
            benchmark::AddCustomContext("display", std::getenv("DISPLAY"));
            return;
        }
        int fd[2];
        if (pipe(fd) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fd[0]);
        posix_spawn_file_actions_adddup2(&actions, fd[1], 3);
        const char* argv[] = {"Xvfb",        "-displayfd", "3",   "-screen", "0",
                              "1024x768x24", "-nolisten",  "tcp", nullptr};
        if (posix_spawnp(&xvfb, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            xvfb = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(fd[1]);
        // The number, then a newline; Xvfb ends if the pipe closes between the two.
        std::string number;
        char c = 0;
        while (read(fd[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fd[0]);
        if (number.empty()) return;
        const std::string display = ":" + number;
        setenv("DISPLAY", display.c_str(), 1);
        benchmark::AddCustomContext("display", display + " (an Xvfb of the benchmark's own)");
    }
    ~Display() {
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
        }
    }
};

void BM_StartupToFirstPaint(benchmark::State& state) {
    char dirTemplate[] = "/tmp/hive-startup-XXXXXX";
    const char* made = mkdtemp(dirTemplate);
    if (!made) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string dir = made;
    // As it starts by default (the simulated hive, whose pace is measured
    // beside start-up), or with nothing on COM1 (no pace to measure).
    // HIVE_ANALYZER_OTHER names another build to compare (arg 2), which must
    // know --quit-after-first-paint.
    const char* other = std::getenv("HIVE_ANALYZER_OTHER");
    if (state.range(0) == 2 && !(other && *other)) {
        state.SkipWithError("HIVE_ANALYZER_OTHER is not set");
        return;
    }
    std::vector<std::string> hive = {state.range(0) == 2 ? std::string(other) : HIVE_ANALYZER_PATH,
                                     "--quit-after-first-paint"};
    if (state.range(0) == 1) hive.insert(hive.end(), {"--com1", "none"});
    state.SetLabel(state.range(0) == 1   ? "COM1 none"
                   : state.range(0) == 2 ? "HIVE_ANALYZER_OTHER, COM1 hive"
                                         : "COM1 hive (the default)");
    const std::vector<std::string> minimal = {MINIMAL_WINDOW_PATH};
    std::vector<double> h, m, ratios;
    for (auto _ : state) {
        // One pair: which goes first alternates, so neither always finds the
        // caches warmed by the other.
        const bool hiveFirst = h.size() % 2 == 0;
        const double a = secondsToPainted(hiveFirst ? hive : minimal, dir);
        const double b = secondsToPainted(hiveFirst ? minimal : hive, dir);
        const double th = hiveFirst ? a : b, tm = hiveFirst ? b : a;
        if (th < 0 || tm < 0) {
            state.SkipWithError("a program ended without painting");
            break;
        }
        h.push_back(th);
        m.push_back(tm);
        ratios.push_back(th / tm);
    }
    std::remove((dir + "/nastav.cfg").c_str());
    rmdir(dir.c_str());
    if (h.empty()) return;
    state.counters["hive_ms_median"] = median(h) * 1e3;
    state.counters["minimal_ms_median"] = median(m) * 1e3;
    state.counters["ratio_of_medians"] = median(h) / median(m);
    state.counters["pair_ratio_median"] = median(ratios);
    state.counters["pair_ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
}
BENCHMARK(BM_StartupToFirstPaint)
    ->ArgName("variant")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    Display display;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
