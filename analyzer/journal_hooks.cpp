#include "analyzer/journal_hooks.h"

#include <cstdio>
#include <memory>

#include "analyzer/form1.h"
#include "analyzer/frequency_scale.h"
#include "journaling/entries.h"
#include "numerics/fourier.h"

namespace p1 {

namespace {

std::string location;
std::string sources[2] = {"hive:1", "none"};
std::function<void(const std::string&)> reporter;
std::unique_ptr<journal::Journal> open;
bool failed = false;

journaling::FrameMeter recordingMeter;
journaling::FrameMeter liveMeter;
LivePeaks livePeaks;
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

void Write(const std::function<journal::Entry()>& make) {
    if (failed || location == "off") return;
    try {
        journal::Entry e = make();
        if (e.colony.empty()) return; // nothing to file it under
        if (!open)
            open = journal::Journal::Open(location.empty() ? journal::DefaultLocation(AppDir)
                                                           : location);
        open->Append(e);
    } catch (const std::exception& e) {
        failed = true;
        open.reset();
        const std::string message = std::string(e.what()) +
                                    "\nThe analyser goes on; nothing more is journaled until it "
                                    "is started again.";
        if (reporter)
            reporter(message);
        else
            std::fprintf(stderr, "hive-analyzer: %s\n", message.c_str());
    }
}

} // namespace

void SetJournalLocation(const std::string& l) {
    location = l;
    open.reset();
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
    open.reset();
    failed = false;
    recordingMeter.Clear();
    liveMeter.Clear();
    livePeaks = {};
    liveTimeMs = 0;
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

void JournalLiveFrameTransformed(const LivePeaks& peaks) {
    liveMeter.AddTransformed(Fourier::FrameBuf);
    livePeaks = peaks;
    liveTimeMs = journal::NowMs();
}

void JournalRecording() {
    Write([] {
        // The curve as the window drew it, for its labelled maxima.
        const FittedCurve curve =
            CurveOf(Fourier::FitCoef, SpectrumImageHeight, RecordSeconds, HzPerBin);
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
