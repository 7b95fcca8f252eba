// `hive-analyzer import`: recorded sound files (a field recorder's WAV files)
// journaled as if the colony had been recorded then: an entry per file of up
// to a minute, an entry per minute of a longer one, the piping heard in the
// sound and then the colony's slow events decided anew.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "acquisition/pacing.h"
#include "acquisition/wav_reader.h"
#include "cli/command.h"
#include "cli/options.h"
#include "commands/commands.h"
#include "commands/detection.h"
#include "events/journal_store.h"
#include "events/stream_detector.h"
#include "journal/journal.h"
#include "journaling/settings.h"
#include "journaling/wav_import.h"
#include "journaltext/journal_text.h"
#include "numerics/fourier.h"
#include "runtime/runtime.h"

namespace commands {

namespace {

using cli::Command;

struct Text {
    Q_DECLARE_TR_FUNCTIONS(Import)
};

// Bouts of piping closer than this extend one event, across files too.
constexpr std::int64_t kMergeMs = 600'000;

struct Job {
    QString path; // absolute
    QString name; // as named on the command line
    std::int64_t startMs = 0;
};

// The time in a file's name: a field recorder's YYYYMMDD_HHMMSS, or
// YYYY-MM-DDTHH-MM-SS, both UTC.
std::optional<std::int64_t> TimeInName(const QString& fileName) {
    static const QRegularExpression compact(
        QStringLiteral("(?<!\\d)(\\d{4})(\\d{2})(\\d{2})_(\\d{2})(\\d{2})(\\d{2})(?!\\d)"));
    static const QRegularExpression dashed(
        QStringLiteral("(?<!\\d)(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2})-(\\d{2})-(\\d{2})(?!\\d)"));
    for (const QRegularExpression* re : {&compact, &dashed}) {
        const auto m = re->match(fileName);
        if (!m.hasMatch()) continue;
        const QString text = QStringLiteral("%1-%2-%3T%4:%5:%6")
                                 .arg(m.captured(1), m.captured(2), m.captured(3), m.captured(4),
                                      m.captured(5), m.captured(6));
        // ParseTime takes 31 February for 3 March; a date is only one that reads back.
        const auto t = journal::ParseTime(text.toStdString());
        if (t && journal::FormatTime(*t).substr(0, 19) == text.toStdString()) return t;
    }
    return std::nullopt;
}

QString Duration(double seconds) {
    const auto s = static_cast<std::int64_t>(std::llround(seconds));
    if (s >= 3600) return QStringLiteral("%1 h %2 min").arg(s / 3600).arg((s % 3600) / 60);
    if (s >= 60) return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
    return QStringLiteral("%1 s").arg(s);
}

// Stores one event the sound showed, resting on the entries its time
// overlaps, extending the colony's event of that kind that ended shortly
// before (piping goes on for hours, recorders cut it into files).
void StoreSoundEvent(journal::Journal& journal, journal::Event e,
                     const std::vector<journaling::ImportedEntry>& entries,
                     const std::vector<std::int64_t>& ids) {
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].fromMs <= e.endMs && entries[i].toMs >= e.startMs)
            e.entries.push_back(ids[i]);
    if (e.entries.empty() && !ids.empty()) e.entries.push_back(ids.back());
    journal::EventQuery near;
    near.colonies = {e.colony};
    near.kind = e.kind;
    near.fromMs = e.startMs - kMergeMs;
    near.toMs = e.startMs + 1;
    std::optional<journal::Event> before;
    for (const journal::Event& b : journal.Events(near))
        if (b.feature == e.feature && b.endMs <= e.endMs) before = b;
    if (!before) {
        journal.AddEvent(e);
        return;
    }
    journal::Event merged = *before;
    merged.endMs = std::max(before->endMs, e.endMs);
    merged.levelDb = (before->levelDb + e.levelDb) / 2.0;
    merged.baselineDb = (before->baselineDb + e.baselineDb) / 2.0;
    merged.explanation = e.explanation;
    merged.entries.insert(merged.entries.end(), e.entries.begin(), e.entries.end());
    std::sort(merged.entries.begin(), merged.entries.end());
    merged.entries.erase(std::unique(merged.entries.begin(), merged.entries.end()),
                         merged.entries.end());
    merged.open = false;
    journal.UpdateEvent(merged);
}

void AddImportOptions(QCommandLineParser& parser) {
    cli::AddColonyOption(parser, Text::tr("Včelstvo, jehož nahrávky to jsou (1 až 200)."));
    parser.addOption(QCommandLineOption(
        QStringLiteral("at"),
        Text::tr("Čas začátku nahrávky (ISO 8601, UTC, např. 2026-05-01T12:00:00); jen pro "
                 "jediný soubor."),
        Text::tr("ČAS")));
}

// The files, --colony and --at, before the data folder is touched.
std::optional<int> CheckImport(const Command& command, const QCommandLineParser& parser) {
    if (parser.positionalArguments().isEmpty())
        return cli::Usage(command, Text::tr("chybí soubory k importu"));
    QString error;
    const auto colonies = cli::Colonies(parser, cli::ColonyChoice::One, &error);
    if (!colonies) return cli::Usage(command, error);
    if (colonies->size() != 1)
        return cli::Usage(command, Text::tr("--colony je číslo včelstva 1 až 200"));
    if (parser.isSet(QStringLiteral("at"))) {
        const QString text = parser.value(QStringLiteral("at"));
        if (!journal::ParseTime(text.toStdString()))
            return cli::Usage(command,
                              Text::tr("--at: „%1“ není čas (RRRR-MM-DDTHH:MM:SS, UTC)").arg(text));
        if (parser.positionalArguments().size() != 1)
            return cli::Usage(command, Text::tr("--at platí jen pro jediný soubor"));
    }
    return std::nullopt;
}

Command Import() {
    Command c;
    c.name = QStringLiteral("import");
    c.description =
        Text::tr("Zapíše nahrávky WAV do deníku včelstva N, jako by je nahrál „Záznam“ v tu "
                 "dobu: soubor do minuty je jeden záznam, delší soubor jeden záznam za každou "
                 "minutu; v celém zvuku hledá troubení a kvákání matek a nakonec znovu určí "
                 "pomalé události včelstva. Čas souboru je z --at, jinak z názvu "
                 "(RRRRMMDD_HHMMSS nebo RRRR-MM-DDTHH-MM-SS, UTC). Soubor, který už v deníku "
                 "je, se přeskočí. Nastavení jsou ta z nastav.cfg v datové složce.");
    c.options = AddImportOptions;
    c.check = CheckImport;
    c.usageStatus = 2;
    c.arguments = Text::tr("SOUBOR...");
    c.noJournal = Text::tr("import potřebuje deník (--journal off)");
    return c;
}

// What every file is imported into and with.
struct Target {
    const QString& command; // the name its messages are told under
    journal::Journal& journal;
    std::int32_t number; // the colony's
    std::string colony;  // and its name in the journal
    // The converter's rate at the settings' pace: the entries are in true hertz.
    double rate;
    const journaling::RecordingSettings& settings;
};

// What the files came to, for the closing line.
struct Tally {
    std::int64_t imported = 0, skipped = 0, entries = 0, soundEvents = 0;
    double soundSeconds = 0.0;
    bool failed = false;
};

std::optional<std::int64_t> AtOption(const QCommandLineParser& parser) {
    if (!parser.isSet(QStringLiteral("at"))) return std::nullopt;
    return journal::ParseTime(parser.value(QStringLiteral("at")).toStdString());
}

// The files, each with the time its sound began (--at, else its name); one
// whose time is unknown is told and left out.
std::vector<Job> PlanJobs(const QStringList& files, const QDir& startDir,
                          std::optional<std::int64_t> at, const QString& command, bool& failed) {
    std::vector<Job> jobs;
    for (const QString& f : files) {
        Job job{QFileInfo(startDir, f).absoluteFilePath(), f, 0};
        const auto t = at ? at : TimeInName(QFileInfo(f).fileName());
        if (!t) {
            cli::Tell(command, Text::tr("%1: v názvu souboru není čas (RRRRMMDD_HHMMSS nebo "
                                        "RRRR-MM-DDTHH-MM-SS) a --at nebylo zadáno; soubor se "
                                        "přeskakuje")
                                   .arg(f));
            failed = true;
            continue;
        }
        job.startMs = *t;
        jobs.push_back(job);
    }
    // In time order, whatever the order named: the detectors read time forwards.
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const Job& a, const Job& b) { return a.startMs < b.startMs; });
    return jobs;
}

using journaling::RecordingSettings;

// nastav.cfg of the data folder; what is wrong in it is told.
RecordingSettings ReadSettings(const QString& command) {
    std::vector<std::string> problems;
    const RecordingSettings settings =
        journaling::ReadRecordingSettings(rt::CurrentDir(), &problems);
    for (const auto& p : problems)
        cli::Tell(
            command,
            Text::tr("nastav.cfg: %1 (použije se výchozí hodnota)").arg(QString::fromStdString(p)));
    return settings;
}

// Already journaled: the same colony, time and source.
bool AlreadyJournaled(const Target& to, const Job& job, const acquisition::WavFormat& f,
                      const std::string& source) {
    journal::Query q;
    q.colonies = {to.colony};
    q.fromMs = job.startMs;
    q.toMs = job.startMs +
             static_cast<std::int64_t>(static_cast<double>(f.frames) * 1000.0 / f.rate) + 1000;
    q.withMagnitudes = false;
    bool there = false;
    for (const journal::Entry& e : to.journal.Entries(q))
        there = there || e.source == source;
    return there;
}

// The file's entries, its raw samples handed to `detector` on the way, with
// a progress line.
journaling::ImportedSound ReadSound(const Target& to, const Job& job, const std::string& source,
                                    events::StreamDetector& detector) {
    auto last = std::chrono::steady_clock::now();
    return journaling::ImportWav(
        job.path.toStdString(), to.rate, to.settings,
        journaling::EntrySettings(journaling::Colony(to.colony), source, to.settings), job.startMs,
        [&](std::span<const float> raw) { detector.Push(raw); },
        [&](double share) {
            const auto now = std::chrono::steady_clock::now();
            if (now - last < std::chrono::milliseconds(250) && share < 1.0) return;
            last = now;
            cli::Progress(job.name +
                          QString::asprintf("  %3d %%", static_cast<int>(share * 100.0)));
        });
}

// Journals the sound's entries; the ids they got, in their order.
std::vector<std::int64_t> AppendEntries(const Target& to, const std::string& source,
                                        const journaling::ImportedSound& sound) {
    std::vector<journal::Entry> entries;
    for (const auto& e : sound.entries)
        entries.push_back(e.entry);
    to.journal.AppendAll(entries);
    journal::Query q;
    q.colonies = {to.colony};
    q.fromMs = sound.entries.front().entry.timeMs;
    q.toMs = sound.entries.back().entry.timeMs + 1;
    q.withMagnitudes = false;
    std::vector<std::int64_t> ids;
    for (const journal::Entry& e : to.journal.Entries(q))
        if (e.source == source) ids.push_back(e.id);
    ids.resize(sound.entries.size(), ids.empty() ? 0 : ids.back());
    return ids;
}

// The events the sound showed, each counted in `stored` once journaled.
void StoreSoundEvents(const Target& to, const events::StreamDetector& detector,
                      const journaling::ImportedSound& sound, const std::vector<std::int64_t>& ids,
                      std::int64_t& stored) {
    for (const events::Event& e : detector.Events()) {
        journal::Event je = events::ToJournal(e);
        je.colony = to.colony;
        je.open = false;
        if (je.kind == journal::EventKind::Disturbance) je.feature = kKnocksFeature;
        StoreSoundEvent(to.journal, je, sound.entries, ids);
        ++stored;
    }
}

// One file into the journal, counted in `tally`: skipped when it is there
// already, told and skipped when it cannot be imported.
void ImportFile(const Target& to, const Job& job, Tally& tally) {
    const std::string source = "import:" + QFileInfo(job.path).fileName().toStdString();
    try {
        const acquisition::WavFormat format =
            acquisition::WavReader(job.path.toStdString()).Format();
        if (AlreadyJournaled(to, job, format, source)) {
            cli::Tell(to.command, Text::tr("%1: už je v deníku, přeskakuje se").arg(job.name));
            ++tally.skipped;
            return;
        }
        // Piping on the file's own samples, before they are band-limited.
        events::StreamDetector detector(to.number, static_cast<double>(format.rate), job.startMs);
        const journaling::ImportedSound sound = ReadSound(to, job, source, detector);
        cli::EndProgress();
        if (sound.entries.empty()) {
            cli::Tell(to.command, Text::tr("%1: je příliš krátký, nevejde se do něj ani jeden "
                                           "snímek (%2 vzorků při %3 Hz); soubor se přeskakuje")
                                      .arg(job.name)
                                      .arg(Fourier::kFrameLength)
                                      .arg(to.rate, 0, 'f', 1));
            tally.failed = true;
            return;
        }
        detector.Finish();
        const std::vector<std::int64_t> ids = AppendEntries(to, source, sound);
        StoreSoundEvents(to, detector, sound, ids, tally.soundEvents);
        ++tally.imported;
        tally.entries += static_cast<std::int64_t>(sound.entries.size());
        tally.soundSeconds += static_cast<double>(sound.format.frames) / sound.format.rate;
    } catch (const std::exception& e) {
        cli::EndProgress();
        cli::Tell(
            to.command,
            Text::tr("%1: %2 Soubor se přeskakuje.").arg(job.name, journaltext::ErrorText(e)));
        tally.failed = true;
    }
}

// The colony's slow events decided anew over what is now journaled; how many.
std::int64_t RedetectSlowEvents(const Target& to, Tally& tally) {
    try {
        return DetectSlowEvents(to.journal, {to.colony}).events;
    } catch (const std::exception& e) {
        cli::Tell(to.command, journaltext::ErrorText(e));
        tally.failed = true;
        return 0;
    }
}

void PrintSummary(const Tally& tally, qint64 files, const std::string& colony, std::int64_t slow) {
    std::printf("%s\n",
                Text::tr("importováno souborů: %1 (záznamů %2, zvuku %3), už v deníku: %4, "
                         "chybných: %5; událostí ve zvuku: %6, pomalých událostí včelstva %7: %8")
                    .arg(tally.imported)
                    .arg(tally.entries)
                    .arg(Duration(tally.soundSeconds))
                    .arg(tally.skipped)
                    .arg(files - tally.imported - tally.skipped)
                    .arg(tally.soundEvents)
                    .arg(QString::fromStdString(colony))
                    .arg(slow)
                    .toLocal8Bit()
                    .constData());
    std::fflush(stdout);
}

} // namespace

int RunImport(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    cli::Started started;
    // The files are named from where the program was started, not from the data folder.
    const QDir startDir(QDir::currentPath());
    if (const auto status = cli::Start(Import, cli::Arguments(argc, argv), parser, &started))
        return *status;
    const QString& command = started.command.name;
    const QStringList files = parser.positionalArguments();
    const auto number =
        journal::ColonyNumberOf(parser.value(QStringLiteral("colony")).toStdString());

    Tally tally;
    const std::vector<Job> jobs =
        PlanJobs(files, startDir, AtOption(parser), command, tally.failed);
    const journaling::RecordingSettings settings = ReadSettings(command);
    const double rate = static_cast<double>(acquisition::NominalRateHz(settings.sampleDelay));
    Fourier::FftSetup(2048);
    std::unique_ptr<journal::Journal> journal;
    try {
        journal = journal::Journal::Open(started.journal);
    } catch (const std::exception& e) {
        cli::Tell(command, journaltext::ErrorText(e));
        return 1;
    }
    const Target to{command, *journal, *number, std::to_string(*number), rate, settings};
    for (const Job& job : jobs)
        ImportFile(to, job, tally);
    const std::int64_t slow = tally.imported > 0 ? RedetectSlowEvents(to, tally) : 0;
    PrintSummary(tally, static_cast<qint64>(files.size()), to.colony, slow);
    return tally.failed ? 1 : 0;
}

} // namespace commands
