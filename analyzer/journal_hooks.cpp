#include "analyzer/journal_hooks.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

#include "analyzer/form1.h"
#include "analyzer/frequency_scale.h"
#include "journaling/entries.h"
#include "journaling/journal_writer.h"
#include "journaltext/journal_text.h"
#include "numerics/fourier.h"

namespace p1 {

namespace {

std::string location;
std::string sources[2] = {"hive:1", "none"};
std::function<void(const std::string&)> reporter;
// Opened at the first entry, on a thread of its own: the window never waits
// on the journal.
std::unique_ptr<journaling::JournalWriter> writer;
bool failed = false; // told; nothing more is journaled

journaling::FrameMeter recordingMeter;
journaling::FrameMeter liveMeter;
analysis::LivePeaks livePeaks;
std::int64_t liveTimeMs = 0;

journaling::Settings CurrentSettings() {
    journaling::Settings s;
    s.colony = Form1 ? Form1->Edit3->Text() : std::string("1");
    s.source = sources[ComPort == 1 ? 0 : 1];
    s.hzPerBin = HzPerBin;
    s.sampleRate = ScaleRate;
    s.sampleDelay = SampleDelay;
    s.smoothWidth = Form1 ? Form1->ScrollBar5->Position() : SmoothWidth;
    s.outputGain = OutputGain;
    s.inputSensitivity = InputSensitivity;
    return s;
}

void Tell(const std::string& why) {
    if (failed) return;
    failed = true;
    const std::string message =
        journaltext::Sentence(QString::fromStdString(why)).toStdString() +
        (why.empty() || why.back() == '.' ? "\n" : ".\n") +
        QCoreApplication::translate("JournalHooks",
                                    "Analyzér pracuje dál; do deníku se až do příštího spuštění "
                                    "nic nezapisuje.")
            .toStdString();
    if (reporter)
        reporter(message);
    else
        std::fprintf(stderr, "hive-analyzer: %s\n", message.c_str());
}

void Write(const std::function<journal::Entry()>& make) {
    if (failed || location == "off") return;
    journal::Entry e;
    try {
        e = make();
    } catch (const std::exception& x) {
        Tell(journaltext::ErrorText(x).toStdString());
        return;
    }
    if (e.colony.empty()) return; // nothing to file it under
    if (!writer) {
        const std::string where = location.empty() ? journal::DefaultLocation(AppDir) : location;
        // A failure comes back to the GUI thread as a queued call and is told there.
        writer = std::make_unique<journaling::JournalWriter>(
            where, journaling::JournalWriter::OnFailure::Stop,
            [](const journaling::JournalWriter::Result& r) {
                if (!r.error) return;
                if (QCoreApplication* app = QCoreApplication::instance())
                    QMetaObject::invokeMethod(
                        app, [why = journaltext::ErrorText(*r.error).toStdString()] { Tell(why); },
                        Qt::QueuedConnection);
            });
    }
    writer->Post(std::move(e));
}

} // namespace

void SetJournalLocation(const std::string& l) {
    location = l;
    writer.reset();
}

std::string JournalLocation() {
    return location.empty() ? journal::DefaultLocation(AppDir) : location;
}

void SetPortSources(const std::string& com1, const std::string& com2) {
    sources[0] = com1;
    sources[1] = com2;
}

void SetJournalFailureReporter(std::function<void(const std::string&)> r) {
    reporter = std::move(r);
}

void ResetJournaling() {
    location.clear();
    sources[0] = "hive:1";
    sources[1] = "none";
    writer.reset();
    failed = false;
    recordingMeter.Clear();
    liveMeter.Clear();
    livePeaks = {};
    liveTimeMs = 0;
}

bool WaitForJournal(std::chrono::milliseconds wait) {
    const bool idle = !writer || writer->WaitIdle(wait);
    // A failure the writer has sent is told now.
    if (QCoreApplication* app = QCoreApplication::instance())
        QCoreApplication::sendPostedEvents(app, QEvent::MetaCall);
    return idle;
}

std::string FinishJournal(std::chrono::milliseconds wait) {
    if (!writer) return {};
    const std::size_t lost = writer->Finish(wait);
    const std::string where = writer->Description();
    writer.reset();
    if (lost == 0 || failed) return {};
    return QCoreApplication::translate("JournalHooks",
                                       "Deník %1 neodpověděl včas; nezapsané záznamy: %2.")
        .arg(QString::fromStdString(where))
        .arg(lost)
        .toStdString();
}

void JournalRecordingStarted() {
    recordingMeter.Clear();
}

void JournalFrameCaptured() {
    recordingMeter.AddCaptured(Fourier::FrameBuf);
}

void JournalFrameTransformed() {
    recordingMeter.AddTransformed(Fourier::FrameBuf);
}

void JournalLiveFrameCaptured() {
    liveMeter.Clear();
    liveMeter.AddCaptured(Fourier::FrameBuf);
}

void JournalLiveFrameTransformed(const analysis::LivePeaks& peaks) {
    liveMeter.AddTransformed(Fourier::FrameBuf);
    livePeaks = peaks;
    liveTimeMs = journal::NowMs();
}

void JournalRecording() {
    Write([] {
        // The curve as the window drew it, for its labelled maxima.
        const analysis::FittedCurve curve =
            analysis::CurveOf(Fourier::FitCoef, SpectrumImageHeight, RecordSeconds, HzPerBin);
        return journaling::RecordingEntry(CurrentSettings(), recordingMeter, Fourier::FitCoef,
                                          curve, journal::NowMs());
    });
}

void JournalReference() {
    // Before any live tick there is no measured spectrum to keep.
    if (liveMeter.Frames() == 0) return;
    Write([] {
        return journaling::ReferenceEntry(CurrentSettings(), liveMeter, livePeaks,
                                          SpectrumImageHeight, liveTimeMs);
    });
}

} // namespace p1
