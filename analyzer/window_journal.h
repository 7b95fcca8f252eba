// The window's journal: every completed recording and every stored reference
// written to the colony journal, beside what the window shows and the files
// it writes, which the journal never changes. A journal that fails is told
// once; its entries wait in the spool and are written, in order, when it
// answers again (journaling/journal_writer.h), which is told too. The window owns one and hands it
// what it measured; it reads nothing of the window's state.
#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "analysis/live_spectrum.h"
#include "analysis/recording.h"
#include "journaling/entries.h"
#include "numerics/cplx.h"

namespace journaling {
class JournalWriter;
class EventWatch;
} // namespace journaling
namespace journal {
struct Event;
}

namespace p1 {

class WindowJournal {
  public:
    using Reporter = std::function<void(const std::string&)>;
    // `reporter` tells the user why the journal fails, and when what waited is
    // written (the window's: a box once the handler under way has finished).
    explicit WindowJournal(Reporter reporter);
    ~WindowJournal();
    WindowJournal(const WindowJournal&) = delete;
    WindowJournal& operator=(const WindowJournal&) = delete;

    // The journal's location (see journal::Journal::Open); empty means
    // journal.sqlite in the data folder, "off" no journal. A new location is
    // a fresh start: the previous journal is let go and a failure told anew.
    void SetLocation(const std::string& location);
    // The data folder, where journal.sqlite is when no location is set.
    void SetDataFolder(const std::string& folder);
    // The location as Journal::Open takes it ("off" when it journals nothing).
    std::string Location() const;
    // What hangs on COM1 and COM2, as the command line named it ("hive:1", ...).
    void SetPortSources(const std::string& com1, const std::string& com2);
    const std::string& Source(std::int32_t comPort) const;
    // Waits at most `wait` until what was posted is written, then tells a
    // failure the writer has sent back (tests; the window itself never waits).
    bool Wait(std::chrono::milliseconds wait);
    // At the end: waits at most `wait` for the entries still queued and stops
    // the writer. What the user should be told about entries not written
    // (those left in the spool for the next start, and those lost; empty when none).
    std::string Finish(std::chrono::milliseconds wait);

    // A recording: its frames as captured (volts) and transformed, then the
    // whole at the settings it was made at, with its fit and curve.
    void RecordingStarted();
    void FrameCaptured(const cplx::TComplex* frame);
    void FrameTransformed(const cplx::TComplex* spectrum);
    void Recording(const journaling::Settings& settings, const double (&coefficients)[9],
                   const analysis::FittedCurve& curve);
    // A live tick's frame and its peaks, kept for the next stored reference.
    void LiveFrameCaptured(const cplx::TComplex* frame);
    void LiveFrameTransformed(const cplx::TComplex* spectrum, const analysis::LivePeaks& peaks);
    // A reference stored (after the colony file is written), from the last
    // live frame in a picture `height` pixels high.
    void Reference(const journaling::Settings& settings, std::int32_t height);

  private:
    void say(const std::string& message);
    void tell(const std::string& why);
    void tellCaughtUp(const std::string& where, std::size_t written);
    void write(const std::function<journal::Entry()>& make);
    void notify(const journal::Event& event, bool starts);

    std::string appDir_;
    std::string location_;
    std::string sources_[2] = {"hive:1", "none"};
    std::function<void(const std::string&)> reporter_;
    bool failed_ = false; // told, until the journal has caught up
    journaling::FrameMeter recordingMeter_;
    journaling::FrameMeter liveMeter_;
    analysis::LivePeaks livePeaks_;
    std::int64_t liveTimeMs_ = 0;
    // The writer's failures come back to the GUI thread as queued calls on
    // this object, dropped once it is gone. Declared before the writer, which
    // is stopped first.
    std::unique_ptr<QObject> context_;
    // Opened at the first entry, on a thread of its own: the window never
    // waits on the journal.
    // The colony events of what it journals, decided on a thread of their
    // own; each told on the desktop (or, without a notification service, in
    // the journal window's status). Stopped after the writer.
    std::unique_ptr<journaling::EventWatch> watch_;
    std::unique_ptr<QObject> notifier_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0); // the watch's calls check it
    // The colonies it has journaled, for the writer's thread to tell the watch of.
    std::mutex coloniesMutex_;
    std::set<std::string> colonies_;
    std::unique_ptr<journaling::JournalWriter> writer_;
};

} // namespace p1
