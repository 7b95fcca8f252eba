/*
 * Turns finished recordings and saved references into journal entries and posts them to a writer
 * that reports back through a callback. The measuring code feeds frames to two meters, one for the
 * recording and one for the live tick, and an entry is built from a meter when it is needed. The
 * first entry creates the event watch and the writer, and both last until the location changes or
 * Finish is called. Their callbacks only queue calls to the GUI thread, where outages, recoveries
 * and colony events are told to the user.
 */
#include "analyzer/window_journal.h"

#include <QCoreApplication>

#include "analyzer/desktop_notifier.h"
#include "analyzer/journal_window_access.h"
#include "journal/journal.h"
#include "journaling/event_watch.h"
#include "journaling/journal_writer.h"
#include "journaltext/journal_text.h"

namespace p1 {

// The context object is the receiver of the writer's queued calls: Qt drops those still waiting
// when it is destroyed, so none reaches a deleted journal.
WindowJournal::WindowJournal(Reporter reporter)
    : reporter_(std::move(reporter)), context_(std::make_unique<QObject>()) {}

// The writer goes first because its callback uses the watch.
WindowJournal::~WindowJournal() {
    writer_.reset();
    watch_.reset();
}

// Drops the writer and the watch, which are bound to the old location; the next entry creates new
// ones. Clearing failed_ lets an outage at the new place be told even if one was already told for
// the old.
void WindowJournal::SetLocation(const std::string& location) {
    location_ = location;
    writer_.reset();
    watch_.reset();
    failed_ = false;
}

// A writer that already exists keeps its spool folder, so this belongs before the first entry, as
// in FormCreate.
void WindowJournal::SetDataFolder(const std::string& folder) {
    appDir_ = folder;
}

std::string WindowJournal::Location() const {
    return location_.empty() ? journal::DefaultLocation(appDir_) : location_;
}

void WindowJournal::SetPortSources(const std::string& com1, const std::string& com2) {
    sources_[0] = com1;
    sources_[1] = com2;
}

// As in PortReopen, a port other than 1 counts as the second.
const std::string& WindowJournal::Source(std::int32_t comPort) const {
    return sources_[comPort == 1 ? 0 : 1];
}

void WindowJournal::say(const std::string& message) {
    if (reporter_) reporter_(message);
}

// Told once an outage; the entries wait in the spool meanwhile.
void WindowJournal::tell(const std::string& why) {
    if (failed_) return;
    failed_ = true;
    // Closes the reason with a full stop unless it has one. The check for an empty text comes
    // first because back() must not be called on an empty string.
    say(journaltext::Sentence(QString::fromStdString(why)).toStdString() +
        (why.empty() || why.back() == '.' ? "\n" : ".\n") +
        QCoreApplication::translate("WindowJournal",
                                    "Analyzér pracuje dál; záznamy čekají v %1 a zapíšou se, "
                                    "až deník zase odpoví (zkouší se znovu sám).")
            .arg(QString::fromStdString(writer_ ? writer_->SpoolPath() : std::string()))
            .toStdString());
}

// Silent unless an outage was told before, so each recovery message answers an earlier failure
// message. Clearing failed_ makes the next outage heard again.
void WindowJournal::tellCaughtUp(const std::string& where, std::size_t written) {
    if (!failed_) return;
    failed_ = false;
    say(QCoreApplication::translate("WindowJournal",
                                    "Deník %1 opět odpovídá; čekající záznamy jsou zapsány: %2.")
            .arg(QString::fromStdString(where))
            .arg(written)
            .toStdString());
}

// The common way of all entries to the journal. The entry is made inside the try, so a failure in
// building it is told to the user and does not escape into the timer or button handler that
// called. With the location "off", make is not even called.
void WindowJournal::write(const std::function<journal::Entry()>& make) {
    if (location_ == "off") return;
    journal::Entry e;
    try {
        e = make();
    } catch (const std::exception& x) {
        tell(journaltext::ErrorText(x).toStdString());
        return;
    }
    if (e.colony.empty()) return; // nothing to file it under
    // Created before the writer, whose callback passes written entries on to it.
    if (!watch_) {
        // Its calls come back to the GUI thread, and do nothing once this is gone.
        std::weak_ptr<int> alive = alive_;
        journaling::EventWatchListener listener;
        listener.changed = [this, alive](const journal::Event& event, bool starts) {
            // The event is captured by value because the call runs after the listener has
            // returned. The receiver is the application, which outlives this object, so the alive
            // token has to do what context_ does for the writer's calls.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, alive, event, starts] {
                    if (alive.lock()) notify(event, starts);
                },
                Qt::QueuedConnection);
        };
        watch_ = std::make_unique<journaling::EventWatch>(journaling::EventWatchOptions{Location()},
                                                          std::move(listener));
    }
    {
        // Locked because the writer's callback walks the same set outside this call. The colony is
        // added before Post, so it is there when its entry is reported as written; a repeated
        // colony changes nothing.
        std::lock_guard lock(coloniesMutex_);
        colonies_.insert(e.colony);
    }
    if (!writer_) {
        // What the writer tells comes back to the GUI thread as a queued call.
        journaling::JournalWriter::Options options;
        options.spoolDir = appDir_;
        options.longestRetry = std::chrono::seconds(30);
        // A plain copy of the pointer, so the callback does not have to read the member.
        QObject* context = context_.get();
        writer_ = std::make_unique<journaling::JournalWriter>(
            Location(), options, [this, context](const journaling::JournalWriter::Event& e) {
                using Kind = journaling::JournalWriter::Event::Kind;
                // Both kinds mean that entries have reached the journal, so the watch is told for
                // every colony filed so far in this run, not just the latest.
                if (e.kind == Kind::Written || e.kind == Kind::CaughtUp) {
                    std::lock_guard lock(coloniesMutex_);
                    for (const std::string& c : colonies_)
                        if (watch_) watch_->EntryWritten(c);
                }
                // Only chosen here and run later on the GUI thread, since tell and tellCaughtUp
                // use failed_ without a lock. Kinds that match no branch leave it empty, and
                // nothing is queued.
                std::function<void()> told;
                if (e.kind == Kind::Failing && e.error)
                    told = [this, why = journaltext::ErrorText(*e.error).toStdString()] {
                        tell(why);
                    };
                else if (e.kind == Kind::Stalled)
                    told = [this] {
                        tell(QCoreApplication::translate("WindowJournal", "Deník %1 neodpovídá.")
                                 .arg(QString::fromStdString(writer_ ? writer_->Description()
                                                                     : std::string()))
                                 .toStdString());
                    };
                else if (e.kind == Kind::CaughtUp && e.outage)
                    told = [this, n = e.caughtUp] {
                        tellCaughtUp(writer_ ? writer_->Description() : std::string(), n);
                    };
                if (told) QMetaObject::invokeMethod(context, told, Qt::QueuedConnection);
            });
    }
    // The entry is moved away here, so its colony had to be noted above.
    writer_->Post(std::move(e));
}

void WindowJournal::notify(const journal::Event& event, bool starts) {
    const QString colony = QString::fromStdString(event.colony);
    const QString kind = QString::fromLatin1(journal::EventKindName(event.kind));
    const QString summary =
        starts ? QCoreApplication::translate("WindowJournal", "Včelstvo %1: začíná událost %2")
                     .arg(colony, kind)
               : QCoreApplication::translate("WindowJournal", "Včelstvo %1: skončila událost %2")
                     .arg(colony, kind);
    // Created at the first event. If the desktop cannot show a notice, the same text goes to the
    // journal window's status instead.
    if (!notifier_) {
        auto* n = new DesktopNotifier();
        QObject::connect(n, &DesktopNotifier::Unavailable,
                         [](const QString& s, const QString& body, const QString&) {
                             ShowJournalNotice(s + QStringLiteral(" — ") + body);
                         });
        notifier_.reset(n);
    }
    // The cast relies on notifier_ being filled only a few lines above, with a DesktopNotifier.
    static_cast<DesktopNotifier*>(notifier_.get())
        ->Notify(summary, QString::fromStdString(event.explanation));
}

// Returns true when nothing is left to write, which includes the case that no entry was ever
// posted.
bool WindowJournal::Wait(std::chrono::milliseconds wait) {
    // Blocks the GUI thread, so the writer's queued calls cannot arrive by themselves meanwhile;
    // the next statement delivers those for context_ alone.
    const bool idle = !writer_ || writer_->WaitIdle(wait);
    // A failure the writer has sent is told now.
    QCoreApplication::sendPostedEvents(context_.get(), QEvent::MetaCall);
    return idle;
}

// Ends the writing within the given time and returns what to tell the user, or an empty text if
// nothing was left over. Without a writer there is nothing to end.
std::string WindowJournal::Finish(std::chrono::milliseconds wait) {
    if (!writer_) return {};
    const auto left = writer_->Finish(wait);
    // Description and spool path are copied before the reset, as the messages below still need
    // them.
    const std::string where = writer_->Description();
    const std::string spool = writer_->SpoolPath();
    writer_.reset();
    // The watch ends after the writer, so it has heard of the last entries written, and gets half
    // a second to finish.
    if (watch_) watch_->Finish(std::chrono::milliseconds(500));
    watch_.reset();
    std::string message;
    if (left.kept > 0)
        message += QCoreApplication::translate("WindowJournal",
                                               "Deník %1 neodpověděl včas; záznamy čekají v %2 "
                                               "a zapíše je příští spuštění: %3.")
                       .arg(QString::fromStdString(where), QString::fromStdString(spool))
                       .arg(left.kept)
                       .toStdString();
    // Kept entries wait in the spool for the next run, lost ones do not. With 3 kept and 2 lost
    // the message has two lines; with only one of the counts above zero it has one.
    if (left.lost > 0)
        message += std::string(message.empty() ? "" : "\n") +
                   QCoreApplication::translate("WindowJournal",
                                               "Deník %1 neodpověděl včas; nezapsané záznamy: %2.")
                       .arg(QString::fromStdString(where))
                       .arg(left.lost)
                       .toStdString();
    return message;
}

// Opens a recording: it must come before the first FrameCaptured, or the frames of the previous
// recording stay in the meter. Each frame then passes through FrameCaptured and FrameTransformed,
// and Recording closes the sequence.
void WindowJournal::RecordingStarted() {
    recordingMeter_.Clear();
}

void WindowJournal::FrameCaptured(const cplx::TComplex* frame) {
    recordingMeter_.AddCaptured(frame);
}

void WindowJournal::FrameTransformed(const cplx::TComplex* spectrum) {
    recordingMeter_.AddTransformed(spectrum);
}

void WindowJournal::Recording(const journaling::Settings& settings, const double (&coefficients)[9],
                              const analysis::FittedCurve& curve) {
    // Capturing by reference is enough because write calls the function before it returns.
    write([&] {
        return journaling::RecordingEntry(settings, recordingMeter_, coefficients, curve,
                                          journal::NowMs());
    });
}

// The meter is cleared at each tick, so it describes just the latest live frame and not a sum of
// them.
void WindowJournal::LiveFrameCaptured(const cplx::TComplex* frame) {
    liveMeter_.Clear();
    liveMeter_.AddCaptured(frame);
}

void WindowJournal::LiveFrameTransformed(const cplx::TComplex* spectrum,
                                         const analysis::LivePeaks& peaks) {
    liveMeter_.AddTransformed(spectrum);
    livePeaks_ = peaks;
    // Kept so that a reference saved later carries the time of its measurement, not the time of
    // saving.
    liveTimeMs_ = journal::NowMs();
}

void WindowJournal::Reference(const journaling::Settings& settings, std::int32_t height) {
    // Before any live tick there is no measured spectrum to keep.
    if (liveMeter_.Frames() == 0) return;
    write([&] {
        return journaling::ReferenceEntry(settings, liveMeter_, livePeaks_, height, liveTimeMs_);
    });
}

} // namespace p1
