// The monitor's pieces beside its steps (commands/monitor.cpp): what it
// prints (monitor_line.cpp) and its journal with the colony events decided
// from it (monitor_journal.cpp). Only the monitor's files include this.
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "journal/journal.h"
#include "journaling/headless.h"

namespace commands::monitor {

// Set by SIGINT and SIGTERM: every wait of the run ends on it.
extern std::atomic<bool> stopRequested;
extern std::atomic<int> stopSignal;

// A line on standard output: what the monitor did.
void Say(const std::string& line);
// A line on standard error (cli::Tell): what went wrong.
void Warn(const std::string& line);

// "2026-05-01T12:34:56Z": the lines' times, to the second.
std::string Time(std::int64_t ms);
// A pause as the period is written: "1s", "15m", "1h".
QString DurationText(std::int64_t ms);
// A port's reason as the monitor tells it: the first paragraph (the window's
// advice after it is for a window).
std::string FirstParagraph(const std::string& reason);
// Without its trailing newlines and spaces.
std::string Trimmed(std::string s);

// The line of one recording: its time, its colony, its spectrum, what the
// journal made of it (`journaled`, empty when written), and when the next
// one is due (none after the last).
std::string RecordingLine(const journaling::HeadlessRecording& r, const std::string& colony,
                          const std::string& journaled, std::optional<std::int64_t> nextMs);

// The run's journal: its writer on threads of its own (the recordings keep
// their schedule whatever the journal does), what became of each entry, and
// the colony events decided from what is written, each told as a line and
// handed to --on-event's program. Without a journal ("off") it does nothing.
class MonitorJournal {
  public:
    MonitorJournal(const std::string& location, const std::string& colony,
                   std::string onEventProgram, std::int64_t longestPause);
    ~MonitorJournal();
    MonitorJournal(const MonitorJournal&) = delete;
    MonitorJournal& operator=(const MonitorJournal&) = delete;

    bool On() const;
    // The journal as the lines name it (never a password).
    const std::string& Description() const;
    // Posts the entry and waits until it is written, or until `deadline` (or
    // the journal is down) once it is kept: what is printed is not lost.
    // What the recording's line adds: empty when written.
    std::string Post(const journal::Entry& entry, std::chrono::steady_clock::time_point deadline);
    // What waits is given a moment, then the events of what was written last;
    // a stop gives both less.
    void Finish();

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

} // namespace commands::monitor
