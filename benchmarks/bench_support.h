// What the window benchmarks share: the analyser window on the simulated hive
// in a directory of its own, and a main() that gives them a QApplication.
#pragma once

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "acquisition/converter.h"
#include "acquisition/pacing.h"
#include "acquisition/portinc.h"
#include "acquisition/signal_sources.h"
#include "analyzer/form1.h"
#include "analyzer/state.h"
#include "support/all_seams.h"
#include "support/fixed_interval_clock.h"

namespace bench {

struct HiveWindow {
    QTemporaryDir dir;
    std::unique_ptr<p1::TForm1> form;

    HiveWindow() {
        QDir::setCurrent(dir.path());
        p1::ResetState();
        testing_support::ResetAllSeams();
        acquisition::ResetLines();
        acquisition::SetEndpoint(1, std::make_shared<acquisition::SimulatedConverter>(
                                        std::make_unique<acquisition::SyntheticHive>(1),
                                        std::make_unique<testing_support::FixedIntervalClock>(
                                            1.0L / acquisition::kDefaultRateHz)));
        form = std::make_unique<p1::TForm1>();
        form->ScrollBar4->SetPosition(10); // SampleDelay 0
    }
    ~HiveWindow() {
        form.reset();
        testing_support::ResetAllSeams();
        acquisition::ResetLines();
    }
};

// A converter line that serves a slow sine, MSB first on DSR, and notes when
// each request begins (RTS raised).
class SineLine : public acquisition::LineEndpoint {
  public:
    using Clock = std::chrono::steady_clock;

    void Open(const acquisition::ModeSettings&) override {}
    void Close() override {}
    void SetTxd(std::int32_t) override {}
    void SetRts(std::int32_t level) override {
        if (level == 1) stamps.push_back(Clock::now());
        if (rts_ == 1 && level == 0) {
            code_ =
                static_cast<std::uint8_t>(128 + 100 * std::sin(0.05 * static_cast<double>(n_++)));
            bit_ = 7;
        }
        rts_ = level;
    }
    void SetDtr(std::int32_t level) override {
        if (dtr_ == 1 && level == 0) --bit_;
        dtr_ = level;
    }
    std::int32_t Dsr() override { return bit_ >= 0 ? (code_ >> bit_) & 1 : 0; }

    std::vector<Clock::time_point> stamps;

  private:
    std::int32_t rts_ = 0, dtr_ = 0, bit_ = -1;
    std::uint8_t code_ = 0;
    long n_ = 0;
};

// Windows are shown on the display DISPLAY names, when there is one, else on
// Qt's offscreen platform; the context line "qt_platform" says which.
inline int RunWithApplication(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::AddCustomContext("qt_platform", QApplication::platformName().toStdString());
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        benchmark::AddCustomContext("display", qgetenv("DISPLAY").toStdString());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
