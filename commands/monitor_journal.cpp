// The monitor's journal: the writer and what it tells, what became of each
// recording's entry, and the colony events decided from what is written.
#include <QCoreApplication>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "commands/event_hook.h"
#include "commands/monitor_parts.h"
#include "journaling/event_watch.h"
#include "journaling/journal_writer.h"
#include "journaltext/journal_text.h"
#include "runtime/runtime.h"

namespace commands::monitor {

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(Monitor)
};

// The monitor's lines for the colony events as they start and end, and the
// user's program run for each (never waited for: reaped at the next one).
journaling::EventWatchListener EventLines(std::string program) {
    auto children = std::make_shared<std::vector<pid_t>>();
    journaling::EventWatchListener listener;
    listener.changed = [program, children](const journal::Event& e, bool starts) {
        ReapFinished(*children);
        const QString colony = QString::fromStdString(e.colony);
        const QString kind = QString::fromLatin1(journal::EventKindName(e.kind));
        if (starts)
            Say(Time(e.startMs) + "  " +
                QCoreApplication::translate(
                    "Monitor", "včelstvo %1  událost %2 začíná: %3 (%4, %5 dB, obvykle %6 dB)")
                    .arg(colony, kind, QString::fromStdString(e.explanation),
                         QString::fromStdString(e.feature))
                    .arg(e.levelDb, 0, 'f', 1)
                    .arg(e.baselineDb, 0, 'f', 1)
                    .toStdString());
        else
            Say(Time(e.endMs) + "  " +
                QCoreApplication::translate("Monitor", "včelstvo %1  událost %2 skončila (od %3)")
                    .arg(colony, kind, QString::fromStdString(Time(e.startMs)))
                    .toStdString());
        if (program.empty()) return;
        std::string why;
        const pid_t pid = SpawnOnEvent(program, e, starts, &why);
        if (pid > 0)
            children->push_back(pid);
        else
            Warn(QCoreApplication::translate("Monitor", "--on-event: %1 nelze spustit (%2)")
                     .arg(QString::fromStdString(program), QString::fromStdString(why))
                     .toStdString());
    };
    listener.failed = [](const std::exception& e) {
        Warn(QCoreApplication::translate("Monitor", "události nelze určit: %1")
                 .arg(journaltext::ErrorText(e))
                 .toStdString());
    };
    return listener;
}

// What the journal's writer tells, in the monitor's words.
void TellJournal(const journaling::JournalWriter::Event& e, const QString& where,
                 const QString& longestText) {
    using Kind = journaling::JournalWriter::Event::Kind;
    const QString spool = QString::fromStdString(e.spool);
    switch (e.kind) {
    case Kind::Kept:
    case Kind::Written:
    case Kind::Lost:
        break;
    case Kind::Failing:
        Warn(((e.error ? journaltext::ErrorText(*e.error) : where) +
              Text::tr("; záznamy pokračují a čekající (%1) se uchovávají v %2, dokud deník "
                       "neodpoví; zkouší se znovu v rostoucích odstupech, nejvýš po %3")
                  .arg(e.waiting)
                  .arg(spool, longestText))
                 .toStdString());
        break;
    case Kind::Stalled:
        Warn(Text::tr("deník %1 neodpovídá; záznamy pokračují a čekající (%2) se uchovávají "
                      "v %3, dokud neodpoví")
                 .arg(where)
                 .arg(e.waiting)
                 .arg(spool)
                 .toStdString());
        break;
    case Kind::CaughtUp:
        if (e.outage && e.attempts == 0)
            Warn(Text::tr("deník %1 opět odpovídá; čekající záznamy zapsány: %2")
                     .arg(where)
                     .arg(e.caughtUp)
                     .toStdString());
        else if (e.outage)
            Warn(Text::tr("deník %1 opět přijímá záznamy (nezdařených pokusů od %2: %3); "
                          "čekající záznamy zapsány: %4")
                     .arg(where, QString::fromStdString(Time(e.sinceMs)))
                     .arg(e.attempts)
                     .arg(e.caughtUp)
                     .toStdString());
        else
            Warn(Text::tr("deník %1: zapsány záznamy, které uchoval dřívější běh: %2")
                     .arg(where)
                     .arg(e.caughtUp)
                     .toStdString());
        break;
    case Kind::SpoolFailing:
        Warn(Text::tr("čekající záznamy nelze uchovat v souboru (%1); drží se jen v paměti a "
                      "ukončení je ztratí")
                 .arg(QString::fromStdString(e.spoolProblem))
                 .toStdString());
        break;
    case Kind::Full:
        Warn(Text::tr("na deník čeká už %1 záznamů; další se nezapíšou, dokud deník "
                      "neodpoví")
                 .arg(e.waiting)
                 .toStdString());
        break;
    }
}

// What became of each recording's entry, as the writer tells it (on its
// threads), and whether the journal is down.
class Fates {
  public:
    void Note(const journaling::JournalWriter::Event& e) {
        using Kind = journaling::JournalWriter::Event::Kind;
        {
            std::lock_guard lock(mutex_);
            if (e.kind == Kind::Failing || e.kind == Kind::Stalled) down_ = true;
            if (e.kind == Kind::CaughtUp) down_ = false;
            if ((e.kind == Kind::Kept || e.kind == Kind::Written || e.kind == Kind::Lost) &&
                e.ticket != 0 && fates_.count(e.ticket)) {
                Fate& f = fates_[e.ticket];
                if (e.kind == Kind::Written) f = Fate::Written;
                if (e.kind == Kind::Lost) f = Fate::Lost;
                if (e.kind == Kind::Kept && f == Fate::Posted) f = Fate::Kept;
            }
        }
        changed_.notify_all();
    }

    // Posts the entry and waits until it is written, or until `deadline`
    // (or the journal is down) once it is kept: what is printed is not lost.
    // What the recording's line adds: empty when written.
    std::string Journal(journaling::JournalWriter& writer, const journal::Entry& entry,
                        std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        const std::uint64_t ticket = writer.Post(entry);
        fates_.emplace(ticket, Fate::Posted);
        while (!stopRequested.load()) {
            const Fate f = fates_[ticket];
            if (f == Fate::Written || f == Fate::Lost) break;
            if (f == Fate::Kept && (down_ || std::chrono::steady_clock::now() >= deadline)) break;
            changed_.wait_for(lock, std::chrono::milliseconds(50));
        }
        const Fate f = fates_[ticket];
        fates_.erase(ticket);
        // The context spelled out: lupdate takes a class's member for a scope
        // without Text, and the English would be lost.
        if (f == Fate::Lost)
            return "  " +
                   QCoreApplication::translate("Monitor", "(nezapsáno do deníku)").toStdString();
        if (f != Fate::Written)
            return "  " + QCoreApplication::translate("Monitor", "(zatím nezapsáno do deníku)")
                              .toStdString();
        return {};
    }

  private:
    enum class Fate { Posted, Kept, Written, Lost };
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::uint64_t, Fate> fates_;
    bool down_ = false;
};

// What waits is given a moment; a journal that hangs is left behind, what it
// has not taken stays in the spool for the next run.
void FinishJournal(journaling::JournalWriter& writer, const std::string& description) {
    const std::string spool = writer.SpoolPath();
    // A signal ends the monitor within a second; a last recording is given
    // longer, as the window gives its queue at close.
    const auto left = writer.Finish(std::chrono::milliseconds(stopRequested.load() ? 500 : 5000));
    if (left.kept > 0)
        Warn(Text::tr("na deník %1 čekají v %2 záznamy (%3); zapíše je příští spuštění")
                 .arg(QString::fromStdString(description), QString::fromStdString(spool))
                 .arg(left.kept)
                 .toStdString());
    if (left.lost > 0)
        Warn(Text::tr("do deníku %1 se nezapsaly záznamy: %2")
                 .arg(QString::fromStdString(description))
                 .arg(left.lost)
                 .toStdString());
}

} // namespace

// Declared in the order they are made: the fates before the writer, whose
// thread tells them of what it wrote, and the watch before the writer too.
struct MonitorJournal::Parts {
    std::string colony;
    std::string description;
    Fates fates;
    std::optional<journaling::EventWatch> watch;
    std::optional<journaling::JournalWriter> writer;
};

MonitorJournal::MonitorJournal(const std::string& location, const std::string& colony,
                               std::string onEventProgram, std::int64_t longestPause)
    : parts_(std::make_unique<Parts>()) {
    parts_->colony = colony;
    parts_->description = journal::DescribeLocation(location);
    if (location == "off") return;
    parts_->watch.emplace(journaling::EventWatchOptions{location},
                          EventLines(std::move(onEventProgram)));
    parts_->watch->EntryWritten(colony); // its recent history now
    const QString longestText = DurationText(longestPause);
    Parts& p = *parts_;
    const auto onEvent = [&p, longestText](const journaling::JournalWriter::Event& e) {
        using Kind = journaling::JournalWriter::Event::Kind;
        p.fates.Note(e);
        if (p.watch && ((e.kind == Kind::Written && e.ticket != 0) || e.kind == Kind::CaughtUp))
            p.watch->EntryWritten(p.colony);
        TellJournal(e, QString::fromStdString(p.description), longestText);
    };
    // The journal is opened and written on threads of their own: the
    // recordings keep their schedule whatever the journal does.
    journaling::JournalWriter::Options options;
    options.spoolDir = rt::CurrentDir();
    options.longestRetry = std::chrono::milliseconds(longestPause);
    options.openAtStart = true;
    parts_->writer.emplace(location, options, onEvent);
}

MonitorJournal::~MonitorJournal() = default;

bool MonitorJournal::On() const {
    return parts_->writer.has_value();
}

const std::string& MonitorJournal::Description() const {
    return parts_->description;
}

std::string MonitorJournal::Post(const journal::Entry& entry,
                                 std::chrono::steady_clock::time_point deadline) {
    if (!parts_->writer) return {};
    return parts_->fates.Journal(*parts_->writer, entry, deadline);
}

void MonitorJournal::Finish() {
    if (parts_->writer) FinishJournal(*parts_->writer, parts_->description);
    // The events of what was written last; a signal gives them a moment only.
    if (parts_->watch)
        parts_->watch->Finish(std::chrono::milliseconds(stopRequested.load() ? 200 : 5000));
}

} // namespace commands::monitor
