// The sound card as the converter's signal: what one sample costs the source
// as the converter asks for it (the band-limiting of each frame's stretch of
// sound included), next to the other sources; and the whole capture at the
// default pace on a microphone next to the simulated hive, through a
// PulseAudio daemon of the benchmark's own.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/audio_source.h"
#include "acquisition/converter.h"
#include "acquisition/pacing.h"
#include "acquisition/portinc.h"
#include "acquisition/sampler.h"
#include "acquisition/signal_sources.h"
#include "analyzer/form1.h"
#include "analyzer/state.h"
#include "bench_support.h"
#include "support/pulse_server.h"
#include "support/sound_module.h"
#include "support/wav_file.h"

namespace {

constexpr long double kInterval = 1.0L / acquisition::kDefaultRateHz;

std::vector<float> tone(double hz, int rate, std::size_t n, std::size_t from) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(0.5 *
                                  std::sin(2.0 * M_PI * hz * static_cast<double>(from + i) / rate));
    return x;
}

// One frame of 2048 requests from a live sound ring, with `state.range(0)` ms
// of new sound written between frames (1000: the live spectrum's pace; 30:
// the frames of a recording, back to back). Timed: the source alone.
void BM_LiveSoundPerSample(benchmark::State& state) {
    const int rate = 48000;
    acquisition::LiveSoundSource source;
    source.Begin(rate);
    std::size_t written = 0;
    auto write = [&](std::size_t n) {
        const std::vector<float> x = tone(440.0, rate, n, written);
        source.Ring()->Write(x.data(), x.size());
        written += n;
    };
    write(3 * rate);
    const auto between = static_cast<std::size_t>(rate * state.range(0) / 1000);
    long double t = 0.0L;
    double sink = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        write(between);
        state.ResumeTiming();
        source.FrameBegins(2048, kInterval);
        for (int k = 0; k < 2048; ++k, t += kInterval)
            sink += static_cast<double>(source.Volts(t));
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_LiveSoundPerSample)->ArgName("ms_between_frames")->Arg(1000)->Arg(30);

// The other sources, asked as the converter asks them within frames.
void BM_SourcePerSample(benchmark::State& state) {
    QTemporaryDir dir;
    std::unique_ptr<acquisition::SignalSource> source;
    switch (state.range(0)) {
    case 0:
        source = std::make_unique<acquisition::SyntheticHive>(1);
        state.SetLabel("hive");
        break;
    case 1:
        source = std::make_unique<acquisition::PureTone>(440.0L);
        state.SetLabel("tone");
        break;
    default: {
        // Ten seconds of 48 kHz 16-bit sound, band-limited as it plays.
        const std::string path = QDir(dir.path()).filePath("tone.wav").toStdString();
        const std::vector<float> x = tone(300.0, 48000, 480000, 0);
        std::vector<std::int16_t> samples;
        samples.reserve(x.size());
        for (float v : x)
            samples.push_back(static_cast<std::int16_t>(std::lround(v * 32767.0f)));
        testing_support::WriteWav16(path, 48000, samples);
        source = std::make_unique<acquisition::WavSource>(path);
        state.SetLabel("wav 48 kHz");
    }
    }
    long double t = 0.0L;
    double sink = 0.0;
    for (auto _ : state) {
        source->FrameBegins(2048, kInterval);
        for (int k = 0; k < 2048; ++k, t += kInterval)
            sink += static_cast<double>(source->Volts(t));
        t += 0.3L; // the pause between two live ticks, in converter seconds
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_SourcePerSample)->ArgName("source")->Arg(0)->Arg(1)->Arg(2);

// One frame of a WAV recording at the ends of the rates it takes, read by the
// converter at its default pace and at a fast one, each frame after a pause
// long enough that the band-limiting starts afresh (its settling included):
// the worst a frame costs. `sound_ratio` is the time the frame takes over the
// sound it holds (2048 converter samples); below 1, no frame takes longer
// than its own sound.
void BM_WavFrameAtRate(benchmark::State& state) {
    const auto rate = static_cast<int>(state.range(0));
    const long double converterHz = static_cast<long double>(state.range(1));
    const long double interval = 1.0L / converterHz;
    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath("rate.wav").toStdString();
    const std::vector<float> x = tone(300.0, rate, static_cast<std::size_t>(rate) * 10, 0);
    std::vector<std::int16_t> samples;
    samples.reserve(x.size());
    for (float v : x)
        samples.push_back(static_cast<std::int16_t>(std::lround(v * 32767.0f)));
    testing_support::WriteWav16(path, static_cast<std::uint32_t>(rate), samples);
    acquisition::WavSource source(path);
    long double t = 0.0L;
    double sink = 0.0;
    double busy = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        source.FrameBegins(2048, interval);
        for (int k = 0; k < 2048; ++k, t += interval)
            sink += static_cast<double>(source.Volts(t));
        busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        t += 2.5L; // past the span kept: the next frame starts the filters again
    }
    benchmark::DoNotOptimize(sink);
    const double frameSeconds = static_cast<double>(2048.0L * interval);
    state.counters["sound_ratio"] = busy / (static_cast<double>(state.iterations()) * frameSeconds);
    state.SetLabel("wav " + std::to_string(rate) + " Hz, converter " +
                   std::to_string(state.range(1)) + " Hz");
}
BENCHMARK(BM_WavFrameAtRate)
    ->ArgNames({"wav_hz", "converter_hz"})
    ->ArgsProduct({{8000, 44100, 384000}, {2768, 20000}})
    ->Unit(benchmark::kMillisecond);

// The whole capture (CaptureFrame: the samples at the default pace through
// the program's paced clock, and the sweep drawn) on the simulated hive and
// on a microphone playing 440 Hz, a second between captures as in the live
// spectrum.
testing_support::PulseServer* pulse = nullptr;

void BM_CaptureAtDefaultPace(benchmark::State& state) {
    const bool audio = state.range(0) == 1;
    state.SetLabel(audio ? "audio" : "hive");
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    p1::ResetState();
    acquisition::ResetLines();
    acquisition::AudioSource* microphone = nullptr;
    std::unique_ptr<acquisition::SignalSource> source;
    if (audio) {
        if (!pulse) pulse = new testing_support::PulseServer;
        if (!pulse->Ok()) {
            state.SkipWithError(pulse->Error().toStdString().c_str());
            return;
        }
        pulse->PlayTone(440.0);
        testing_support::UseBuiltSoundModule();
        auto a = std::make_unique<acquisition::AudioSource>("");
        microphone = a.get();
        source = std::move(a);
    } else {
        source = std::make_unique<acquisition::SyntheticHive>(1);
    }
    acquisition::SetEndpoint(1, std::make_shared<acquisition::SimulatedConverter>(
                                    std::move(source), acquisition::MakePacedClock()));
    auto form = std::make_unique<p1::TForm1>();
    form->show();
    QElapsedTimer wait;
    wait.start();
    while (microphone && microphone->BufferedSeconds() < 3.0L && wait.elapsed() < 8000) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    for (auto _ : state) {
        form->CaptureFrame();
        state.PauseTiming();
        QCoreApplication::processEvents();
        QThread::msleep(1000);
        state.ResumeTiming();
    }
    form.reset();
    acquisition::ResetLines();
}
BENCHMARK(BM_CaptureAtDefaultPace)
    ->ArgName("audio")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    const int status = bench::RunWithApplication(argc, argv);
    delete pulse;
    return status;
}
