// What the window benchmarks share: the analyser window on the simulated hive
// in a directory of its own, and a main() that gives them a QApplication.
#pragma once

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

#include "acquisition/converter.h"
#include "acquisition/portinc.h"
#include "acquisition/signal_sources.h"
#include "analyzer/form1.h"
#include "analyzer/state.h"
#include "ui/seams.h"

namespace bench {

struct HiveWindow {
    QTemporaryDir dir;
    std::unique_ptr<p1::TForm1> form;

    HiveWindow() {
        QDir::setCurrent(dir.path());
        p1::ResetState();
        ui::seams::ResetAll();
        PORTINC::ResetLines();
        PORTINC::SetEndpoint(1, std::make_shared<acquisition::SimulatedConverter>(
                                    std::make_unique<acquisition::SyntheticHive>(1),
                                    std::make_unique<acquisition::FixedIntervalClock>(
                                        1.0L / acquisition::kDefaultRateHz)));
        form = std::make_unique<p1::TForm1>();
        form->ScrollBar4->SetPosition(10); // SampleDelay 0
    }
    ~HiveWindow() {
        form.reset();
        ui::seams::ResetAll();
        PORTINC::ResetLines();
    }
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
