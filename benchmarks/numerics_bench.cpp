// Numerics timings, all in one run on the same input frame:
//   Fft(FrameBuf, 2047, 1) against FFTW's long-double plan of the same
//   2048-point complex forward transform and against a straightforward
//   std::complex<long double> radix-2 transform (and the literal reference loop,
//   FftReference); the 503 CAbs of one spectrum; FitSetup plus GaussSolve(8).
// After the run the ratios to FFTW are printed.
//
// Every transform benchmark first copies the captured frame into its buffer
// (a transform works in place and repeated transforms would overflow); the
// copy is timed on its own and the ratios are given with and without it.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "numerics/bits.h"
#include "numerics/cplx.h"
#include "numerics/fourier.h"
#include "numerics/fourier_internal.h"

namespace {

using cplx::TComplex;
// StdSetup's 11-bit reversal and pi / 1024 step, the FftSetup(2048) call in main and the last
// index 2047 passed to the transforms all assume this size, so a change here has to be carried
// through to them.
constexpr int N = 2048;

// MakeInput fills it once; after that it is just read, so that all the transforms start from the
// same frame.
alignas(64) TComplex g_input[N]; // the captured frame, volts in re
// Scratch shared by several benchmarks, with nothing kept in it between them: each user copies the
// frame in before transforming.
alignas(64) TComplex g_work[N];

// The fixed seed gives the same frame on each run with the same standard library, so timings of
// separate runs compare like with like.
void MakeInput() {
    std::mt19937_64 rng(2024);
    std::uniform_int_distribution<int> sample(0, 255);
    for (int i = 0; i < N; ++i) {
        const long double s = sample(rng);
        // An 8-bit sample becomes 0 to 5 volts: 0 gives -2.5 + 2.5 = 0, 51 gives 1 - 2.5 + 2.5 =
        // 1, and 255 gives 5. The imaginary part is zero.
        g_input[i] = {((5.0L * s) / 255.0L - 2.5L) * 1.0L + 2.5L, 0.0L};
    }
}

// --- straightforward std::complex<long double> radix-2 ---------------------
using StdC = std::complex<long double>;
std::vector<StdC> g_stdTw; // e^(-2 pi i m / N), m < N/2
std::vector<int> g_stdRev;

// Fills the tables StdFft reads, so it has to run before the first StdFft call. Doing it once from
// main keeps the sines and cosines out of the timed code.
void StdSetup() {
    // The hexadecimal constant is pi at long double precision; pi / 1024 equals 2 pi / N for N =
    // 2048.
    const long double delta = 0xC.90FDAA22168C235p-2L / 1024.0L;
    g_stdTw.resize(N / 2);
    for (int m = 0; m < N / 2; ++m)
        g_stdTw[m] = StdC(cosl(m * delta), -sinl(m * delta));
    g_stdRev.resize(N);
    for (int m = 0; m < N; ++m) {
        // Bit b of m moves to bit 10 - b: m = 1 gives 1024, and m = 6 (bits 1 and 2) gives 512 +
        // 256 = 768.
        int r = 0;
        for (int b = 0; b < 11; ++b)
            if (m & (1 << b)) r |= 1 << (10 - b);
        g_stdRev[m] = r;
    }
}

// In-place forward transform, decimation in time: the input is put in bit-reversed order, then
// butterflies join blocks of 1, 2, 4 ... 1024 points into blocks twice as long, 11 passes in all.
// The result is not scaled.
void StdFft(StdC* x) {
    // The test i < g_stdRev[i] swaps a pair once; without it the second visit would swap the pair
    // back.
    for (int i = 0; i < N; ++i)
        if (i < g_stdRev[i]) std::swap(x[i], x[g_stdRev[i]]);
    for (int half = 1; half < N; half *= 2) {
        // Step through the one twiddle table for this pass: half = 1 gives 1024 and uses entry 0
        // alone, half = 1024 gives 1 and uses all 1024 entries. The index stride * k stays below N
        // / 2.
        const int stride = N / (2 * half);
        for (int base = 0; base < N; base += 2 * half) {
            for (int k = 0; k < half; ++k) {
                // Both inputs are read into t and u before either slot is written, as the outputs
                // land on the same two slots.
                const StdC t = x[base + k + half] * g_stdTw[stride * k];
                const StdC u = x[base + k];
                x[base + k] = u + t;
                x[base + k + half] = u - t;
            }
        }
    }
}

// --- benchmarks -----------------------------------------------------------

void BM_Copy(benchmark::State& state) {
    // The cost of the copy alone. ClobberMemory makes the compiler treat the written buffer as
    // used, so that it can't drop the copy.
    for (auto _ : state) {
        std::memcpy(g_work, g_input, sizeof g_work);
        benchmark::ClobberMemory();
    }
}

void BM_Fft(benchmark::State& state) {
    for (auto _ : state) {
        // The transform overwrites FrameBuf, so without this copy the next iteration would
        // transform the previous spectrum.
        std::memcpy(Fourier::FrameBuf, g_input, sizeof g_input);
        Fourier::Fft(Fourier::FrameBuf, 2047, 1);
        benchmark::ClobberMemory();
    }
}

void BM_FftReference(benchmark::State& state) {
    for (auto _ : state) {
        std::memcpy(g_work, g_input, sizeof g_input);
        Fourier::FftReference(g_work, 2047, 1);
        benchmark::ClobberMemory();
    }
}

void BM_FftwInPlace(benchmark::State& state) {
    // The cast relies on TComplex being laid out as two long doubles, real part first, as
    // fftwl_complex is.
    auto* buf = reinterpret_cast<fftwl_complex*>(g_work);
    // Planning with FFTW_MEASURE runs trial transforms that overwrite the buffer, so the frame is
    // copied in after it. The planning itself stays outside the timed loop.
    fftwl_plan p = fftwl_plan_dft_1d(N, buf, buf, FFTW_FORWARD, FFTW_MEASURE);
    for (auto _ : state) {
        std::memcpy(g_work, g_input, sizeof g_input);
        fftwl_execute(p);
        benchmark::ClobberMemory();
    }
    fftwl_destroy_plan(p);
}

void BM_FftwOutOfPlace(benchmark::State& state) {
    // Input kept intact by the plan: no copy needed, but one is made anyway so
    // that every transform benchmark carries the same copy.
    static TComplex in[N], out[N];
    auto* pin = reinterpret_cast<fftwl_complex*>(in);
    auto* pout = reinterpret_cast<fftwl_complex*>(out);
    fftwl_plan p = fftwl_plan_dft_1d(N, pin, pout, FFTW_FORWARD, FFTW_MEASURE);
    for (auto _ : state) {
        std::memcpy(in, g_input, sizeof g_input);
        fftwl_execute(p);
        benchmark::ClobberMemory();
    }
    fftwl_destroy_plan(p);
}

void BM_StdComplexRadix2(benchmark::State& state) {
    static StdC buf[N];
    static StdC in[N];
    // Converted once before timing, so that the loop pays for a plain memory copy and not for a
    // conversion.
    for (int i = 0; i < N; ++i)
        in[i] = StdC(g_input[i].re, g_input[i].im);
    for (auto _ : state) {
        std::memcpy(static_cast<void*>(buf), in, sizeof buf);
        StdFft(buf);
        benchmark::ClobberMemory();
    }
}

// The transform runs once, before the loop; the timing covers the moduli of bins 10 to 512
// inclusive, which is 503 values. Passing the sum to DoNotOptimize keeps the calls from being
// discarded.
void BM_CAbs503(benchmark::State& state) {
    static TComplex spectrum[N];
    std::memcpy(spectrum, g_input, sizeof spectrum);
    Fourier::Fft(spectrum, 2047, 1);
    for (auto _ : state) {
        long double acc = 0;
        for (int k = 10; k <= 512; ++k)
            acc += cplx::CAbs(spectrum[k]);
        benchmark::DoNotOptimize(acc);
    }
}

void BM_FitSetupGaussSolve(benchmark::State& state) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0.0, 200.0);
    // The points are stored from index 1, with x equal to the index and y a seeded random value,
    // and stay the same for all iterations.
    for (int j = 1; j <= 125; ++j) {
        Fourier::FitX[j] = j;
        Fourier::FitY[j] = u(rng);
    }
    for (auto _ : state) {
        // The matrix and right-hand side are set up anew before each solve, so the reported time
        // is that of the pair.
        Fourier::FitSetup(Fourier::NormalMatrix, Fourier::NormalRhs);
        Fourier::GaussSolve(8, Fourier::NormalMatrix, Fourier::NormalRhs, Fourier::FitCoef);
        benchmark::ClobberMemory();
    }
}

// Interleaved timing for the ratios: every round times each transform on the
// same input once, in turn, so a change in the machine's load hits all of them
// alike; the minimum over the rounds is kept.
struct Interleaved {
    // The huge starting values lose to the first measured time in std::min.
    double fft = 1e300, fftwIn = 1e300, fftwOut = 1e300, stdc = 1e300, ref = 1e300, copy = 1e300;
};

// Mean time of one call in nanoseconds. Timing reps calls between two clock readings spreads the
// cost of reading the clock over them.
template <class F> double TimeOnce(F&& f, int reps) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i)
        f();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / reps;
}

Interleaved MeasureInterleaved(int rounds) {
    static TComplex in[N], out[N];
    static StdC sbuf[N], sin[N];
    for (int i = 0; i < N; ++i)
        sin[i] = StdC(g_input[i].re, g_input[i].im);
    auto* work = reinterpret_cast<fftwl_complex*>(g_work);
    // Both plans are made before the first round, so planning is not timed and its overwriting of
    // the buffers does no harm: each timed call copies the frame in first.
    fftwl_plan pin = fftwl_plan_dft_1d(N, work, work, FFTW_FORWARD, FFTW_MEASURE);
    fftwl_plan pout =
        fftwl_plan_dft_1d(N, reinterpret_cast<fftwl_complex*>(in),
                          reinterpret_cast<fftwl_complex*>(out), FFTW_FORWARD, FFTW_MEASURE);
    Interleaved r;
    const int reps = 20;
    for (int round = 0; round < rounds; ++round) {
        // The bare copy is timed in the same rounds as the transforms, so that main can subtract
        // it from their times.
        r.copy = std::min(r.copy, TimeOnce(
                                      [] {
                                          std::memcpy(g_work, g_input, sizeof g_work);
                                          benchmark::ClobberMemory();
                                      },
                                      reps));
        r.fft = std::min(r.fft, TimeOnce(
                                    [] {
                                        std::memcpy(Fourier::FrameBuf, g_input, sizeof g_input);
                                        Fourier::Fft(Fourier::FrameBuf, 2047, 1);
                                        benchmark::ClobberMemory();
                                    },
                                    reps));
        r.fftwIn = std::min(r.fftwIn, TimeOnce(
                                          [&] {
                                              std::memcpy(g_work, g_input, sizeof g_work);
                                              fftwl_execute(pin);
                                              benchmark::ClobberMemory();
                                          },
                                          reps));
        r.fftwOut = std::min(r.fftwOut, TimeOnce(
                                            [&] {
                                                std::memcpy(in, g_input, sizeof in);
                                                fftwl_execute(pout);
                                                benchmark::ClobberMemory();
                                            },
                                            reps));
        r.stdc = std::min(r.stdc, TimeOnce(
                                      [&] {
                                          std::memcpy(static_cast<void*>(sbuf), sin, sizeof sbuf);
                                          StdFft(sbuf);
                                          benchmark::ClobberMemory();
                                      },
                                      reps));
        r.ref = std::min(r.ref, TimeOnce(
                                    [] {
                                        std::memcpy(g_work, g_input, sizeof g_work);
                                        Fourier::FftReference(g_work, 2047, 1);
                                        benchmark::ClobberMemory();
                                    },
                                    reps));
    }
    fftwl_destroy_plan(pin);
    fftwl_destroy_plan(pout);
    return r;
}

// Mean real time per iteration of every benchmark, in ns.
class Collector : public benchmark::ConsoleReporter {
  public:
    // Keyed by the benchmark's function name; holds the least of its repetitions' means.
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred || r.iterations == 0) continue;
            // Repetitions also produce aggregate rows such as the standard deviation; letting one
            // in would spoil the minimum below.
            if (r.run_type != Run::RT_Iteration) continue;
            // The adjusted time is per iteration in the run's own unit; dividing by the unit's
            // multiplier gives seconds, and 1e9 turns them into nanoseconds.
            const double t =
                r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e9;
            std::string name = r.benchmark_name();
            // Drops suffixes such as "/repeats:3", so that main can look the result up as plain
            // "BM_CAbs503". A name without a slash is kept whole.
            name = name.substr(0, name.find('/'));
            auto it = ns.find(name);
            ns[name] = it == ns.end() ? t : std::min(it->second, t);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Trial 0 takes the benchmark frame, the other 19 random values in both parts. It stops at the
// first difference, or at the first frame that missed the fast path, since the timings are meant
// to describe that path.
bool BitIdentityCheck() {
    static TComplex x[N];
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<long double> u(-5.0L, 5.0L);
    for (int trial = 0; trial < 20; ++trial) {
        for (int i = 0; i < N; ++i)
            x[i] = trial == 0 ? g_input[i] : TComplex{u(rng), u(rng)};
        const numtest::ReferenceComparison r = numtest::CompareWithReference(x);
        if (!r.difference.empty() || !r.fastPath) return false;
    }
    return true;
}

} // namespace

BENCHMARK(BM_Copy)->Repetitions(3);
BENCHMARK(BM_Fft)->Repetitions(3);
BENCHMARK(BM_FftwInPlace)->Repetitions(3);
BENCHMARK(BM_FftwOutOfPlace)->Repetitions(3);
BENCHMARK(BM_StdComplexRadix2)->Repetitions(3);
BENCHMARK(BM_FftReference)->Repetitions(3);
BENCHMARK(BM_CAbs503)->Repetitions(3);
BENCHMARK(BM_FitSetupGaussSolve)->Repetitions(3);

int main(int argc, char** argv) {
    // The setup calls come first: the check below already transforms g_input, and the benchmarks
    // need StdFft's tables.
    Fourier::FftSetup(2048);
    MakeInput();
    StdSetup();
    const bool identical = BitIdentityCheck();
    std::printf("Fft took its fast path and was bit-identical to FftReference on 20 frames, "
                "directions 1, 0, 2: %s\n",
                identical ? "yes" : "NO");

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto get = [&](const char* name) {
        auto it = reporter.ns.find(name);
        // A benchmark left out by --benchmark_filter has no entry and prints as 0 ns.
        return it == reporter.ns.end() ? 0.0 : it->second;
    };
    std::printf("\n503 CAbs of one spectrum      %10.0f ns\n", get("BM_CAbs503"));
    std::printf("FitSetup + GaussSolve(8)      %10.0f ns\n", get("BM_FitSetupGaussSolve"));

    // Runs whatever the filter selected, and the ratios come from these times rather than from the
    // benchmark table.
    const Interleaved t = MeasureInterleaved(200);
    const double fftw = std::min(t.fftwIn, t.fftwOut);
    std::printf("\nInterleaved, 200 rounds of 20 calls each, minimum per call (each call "
                "includes a %.0f ns frame copy):\n",
                t.copy);
    std::printf("FFTW long double FFTW_MEASURE  in place %.0f ns, out of place %.0f ns; the "
                "faster is the reference\n",
                t.fftwIn, t.fftwOut);
    // A ratio above 1 means slower than FFTW. With v = 30000, fftw = 20000 and a copy of 1000 ns
    // it prints 1.500, and 29000 / 19000 = 1.526 with the copy subtracted.
    auto ratio = [&](const char* label, double v) {
        std::printf("%-30s %8.0f ns   ratio to FFTW %.3f   (copy subtracted %.3f)\n", label, v,
                    v / fftw, (v - t.copy) / (fftw - t.copy));
    };
    ratio("Fft (ours)", t.fft);
    ratio("std::complex radix-2", t.stdc);
    ratio("FftReference (literal loop)", t.ref);
    // A failed identity check doesn't stop the timings but ends the program with 2, apart from the
    // 1 for unrecognised arguments.
    return identical ? 0 : 2;
}
