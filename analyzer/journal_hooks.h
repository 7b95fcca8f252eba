// The window's journal: every completed recording and every stored reference
// written to the colony journal, beside what the window shows and the files
// it writes, which the journal never changes. A journal that fails is told
// once; its entries wait in the spool and are written, in order, when it
// answers again (journaling/journal_writer.h), which is told too.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace p1 {

struct LivePeaks;

// The journal's location (see journal::Journal::Open); empty means
// journal.sqlite in AppDir, "off" no journal. Set before the window records.
void SetJournalLocation(const std::string& location);
// The location the window journals to, as Journal::Open takes it ("off" when
// it journals nothing).
std::string JournalLocation();
// What hangs on COM1 and COM2, as the command line named it ("hive:1", ...).
void SetPortSources(const std::string& com1, const std::string& com2);
// Told (once an outage) why the journal fails, and when what waited is
// written. By default written to stderr.
void SetJournalFailureReporter(std::function<void(const std::string&)> reporter);
// Forgets the open journal, the failure and the last live frame (tests).
void ResetJournaling();
// Waits at most `wait` until what was posted is written, then tells a failure
// the writer has sent back (tests; the window itself never waits).
bool WaitForJournal(std::chrono::milliseconds wait);
// At the end: waits at most `wait` for the entries still queued and stops
// the writer. What the user should be told about entries not written: those
// left in the spool for the next start, and those lost (empty when none).
std::string FinishJournal(std::chrono::milliseconds wait);

// The handlers' side; each reads Fourier::FrameBuf and changes nothing.
void JournalRecordingStarted();
void JournalFrameCaptured();    // FrameBuf in volts
void JournalFrameTransformed(); // FrameBuf transformed
void JournalRecording();        // after the fit
void JournalLiveFrameCaptured();
void JournalLiveFrameTransformed(const LivePeaks& peaks);
void JournalReference(); // after the colony file is written

} // namespace p1
