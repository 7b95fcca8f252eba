/*
 * Collects what the window's handlers measure, turns it into journal entries and posts them to a
 * writer that works on its own thread. Recordings and live frames are gathered separately; each
 * entry adds the settings in force when it is built. For a recording the calls run in order:
 * started, then captured and transformed for each frame, then JournalRecording once the curve is
 * fitted. The writer's reports return to the GUI thread as queued calls, so the outage flag is
 * changed only there.
 */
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
// Index 0 is COM1 and index 1 is COM2. ResetJournaling repeats these defaults, so change both
// together.
std::string sources[2] = {"hive:1", "none"};
std::function<void(const std::string&)> reporter;
// Opened at the first entry, on a thread of its own: the window never waits
// on the journal.
std::unique_ptr<journaling::JournalWriter> writer;
bool failed = false; // told, until the journal has caught up

// This meter gathers all frames of a recording, while the live one is cleared at each capture and
// holds just the latest.
journaling::FrameMeter recordingMeter;
journaling::FrameMeter liveMeter;
LivePeaks livePeaks;
std::int64_t liveTimeMs = 0;

// Without a window the colony falls back to "1" and the smoothing to SmoothWidth. With one, both
// are read from the components, so the entry records what the user sees at that moment.
journaling::Settings CurrentSettings() {
    journaling::Settings s;
    s.colony = Form1 ? Form1->Edit3->Text() : std::string("1");
    // ComPort 1 picks the first source; every other value picks the second.
    s.source = sources[ComPort == 1 ? 0 : 1];
    s.hzPerBin = HzPerBin;
    s.sampleRate = ScaleRate;
    s.sampleDelay = SampleDelay;
    s.smoothWidth = Form1 ? Form1->ScrollBar5->Position() : SmoothWidth;
    s.outputGain = OutputGain;
    s.inputSensitivity = InputSensitivity;
    return s;
}

void Say(const std::string& message) {
    if (reporter)
        reporter(message);
    else
        std::fprintf(stderr, "hive-analyzer: %s\n", message.c_str());
}

// Told once an outage; the entries wait in the spool meanwhile.
void Tell(const std::string& why) {
    if (failed) return;
    failed = true;
    // The full stop is added only where the reason lacks one: "disk full" gets ".\n", "disk full."
    // just "\n". The spool path is empty when building an entry fails before the first writer
    // exists.
    Say(journaltext::Sentence(QString::fromStdString(why)).toStdString() +
        (why.empty() || why.back() == '.' ? "\n" : ".\n") +
        QCoreApplication::translate("JournalHooks",
                                    "Analyzér pracuje dál; záznamy čekají v %1 a zapíšou se, "
                                    "až deník zase odpoví (zkouší se znovu sám).")
            .arg(QString::fromStdString(writer ? writer->SpoolPath() : std::string()))
            .toStdString());
}

// Silent unless a failure was told, so recovery is never announced for trouble the user did not
// hear of. Clearing the flag lets the next outage be told again.
void TellCaughtUp(const std::string& where, std::size_t written) {
    if (!failed) return;
    failed = false;
    Say(QCoreApplication::translate("JournalHooks",
                                    "Deník %1 opět odpovídá; čekající záznamy jsou zapsány: %2.")
            .arg(QString::fromStdString(where))
            .arg(written)
            .toStdString());
}

// Takes a function rather than an entry, so nothing is built when the journal is off, and an
// exception while building is told instead of breaking the handler. `make` has run by the time
// this returns, so it may read buffers that the next frame overwrites.
void Write(const std::function<journal::Entry()>& make) {
    if (location == "off") return;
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
        // What the writer tells comes back to the GUI thread as a queued call.
        journaling::JournalWriter::Options options;
        options.spoolDir = AppDir;
        options.longestRetry = std::chrono::seconds(30);
        writer = std::make_unique<journaling::JournalWriter>(
            where, options, [](const journaling::JournalWriter::Event& e) {
                using Kind = journaling::JournalWriter::Event::Kind;
                // Stays empty for events that need no message. The error text and the count are
                // copied out now, because the event belongs to the writer's callback and the
                // queued call runs later.
                std::function<void()> tell;
                if (e.kind == Kind::Failing && e.error)
                    tell = [why = journaltext::ErrorText(*e.error).toStdString()] { Tell(why); };
                else if (e.kind == Kind::Stalled)
                    tell = [] {
                        // Runs later on the GUI thread, when the writer may already have been
                        // dropped, hence the null check.
                        Tell(QCoreApplication::translate("JournalHooks", "Deník %1 neodpovídá.")
                                 .arg(QString::fromStdString(writer ? writer->Description()
                                                                    : std::string()))
                                 .toStdString());
                    };
                else if (e.kind == Kind::CaughtUp && e.outage)
                    tell = [n = e.caughtUp] {
                        TellCaughtUp(writer ? writer->Description() : std::string(), n);
                    };
                if (!tell) return;
                if (QCoreApplication* app = QCoreApplication::instance())
                    QMetaObject::invokeMethod(app, tell, Qt::QueuedConnection);
            });
    }
    writer->Post(std::move(e));
}

} // namespace

// Dropping the writer makes the next entry open one at the new location.
void SetJournalLocation(const std::string& l) {
    location = l;
    writer.reset();
}

// Applies the same default as Write, so a reader opens the journal that the entries go to.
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

// Leaves the reporter in place; a test that set one keeps it.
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

// True at once when no writer was ever needed. Only queued calls to the application are delivered
// here, so timers and input do not run in the middle of a test.
bool WaitForJournal(std::chrono::milliseconds wait) {
    const bool idle = !writer || writer->WaitIdle(wait);
    // A failure the writer has sent is told now.
    if (QCoreApplication* app = QCoreApplication::instance())
        QCoreApplication::sendPostedEvents(app, QEvent::MetaCall);
    return idle;
}

std::string FinishJournal(std::chrono::milliseconds wait) {
    if (!writer) return {};
    // The description and the spool path are read before the reset below, since the message needs
    // them after the writer is gone. Kept and lost entries may both occur; their sentences are
    // then joined by a line break.
    const auto left = writer->Finish(wait);
    const std::string where = writer->Description();
    const std::string spool = writer->SpoolPath();
    writer.reset();
    std::string message;
    if (left.kept > 0)
        message += QCoreApplication::translate("JournalHooks",
                                               "Deník %1 neodpověděl včas; záznamy čekají v %2 "
                                               "a zapíše je příští spuštění: %3.")
                       .arg(QString::fromStdString(where), QString::fromStdString(spool))
                       .arg(left.kept)
                       .toStdString();
    if (left.lost > 0)
        message += std::string(message.empty() ? "" : "\n") +
                   QCoreApplication::translate("JournalHooks",
                                               "Deník %1 neodpověděl včas; nezapsané záznamy: %2.")
                       .arg(QString::fromStdString(where))
                       .arg(left.lost)
                       .toStdString();
    return message;
}

// Without this, frames of the previous recording would count towards the new one.
void JournalRecordingStarted() {
    recordingMeter.Clear();
}

// Must run before the transform: both stages use the same FrameBuf, and the volts are gone once it
// is transformed.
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

// The peaks and the time are stored with the frame they belong to, so a reference saved later
// describes one and the same measurement.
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
        // Dated by the live frame, not by the moment of saving: a reference stored 5 s after the
        // last tick carries the tick's time.
        return journaling::ReferenceEntry(CurrentSettings(), liveMeter, livePeaks,
                                          SpectrumImageHeight, liveTimeMs);
    });
}

} // namespace p1
