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

} // namespace

int RunImport(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    cli::Started started;
    // The files are named from where the program was started, not from the data folder.
    const QDir startDir(QDir::currentPath());
    if (const auto status = cli::Start(Import, cli::Arguments(argc, argv), parser, &started))
        return *status;
    const Command& command = started.command;
    const auto Warn = [&command](const QString& line) { cli::Tell(command.name, line); };
    const QStringList files = parser.positionalArguments();
    const auto number =
        journal::ColonyNumberOf(parser.value(QStringLiteral("colony")).toStdString());
    const std::string colony = std::to_string(*number);
    std::optional<std::int64_t> at;
    if (parser.isSet(QStringLiteral("at")))
        at = journal::ParseTime(parser.value(QStringLiteral("at")).toStdString());

    bool failed = false;
    std::vector<Job> jobs;
    for (const QString& f : files) {
        Job job{QFileInfo(startDir, f).absoluteFilePath(), f, 0};
        const auto t = at ? at : TimeInName(QFileInfo(f).fileName());
        if (!t) {
            Warn(Text::tr("%1: v názvu souboru není čas (RRRRMMDD_HHMMSS nebo "
                          "RRRR-MM-DDTHH-MM-SS) a --at nebylo zadáno; soubor se přeskakuje")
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

    std::vector<std::string> problems;
    const journaling::RecordingSettings settings =
        journaling::ReadRecordingSettings(rt::CurrentDir(), &problems);
    for (const auto& p : problems)
        Warn(
            Text::tr("nastav.cfg: %1 (použije se výchozí hodnota)").arg(QString::fromStdString(p)));
    const std::string location = started.journal;
    // The converter's rate at the settings' pace: the entries are in true hertz.
    const double rate = static_cast<double>(acquisition::NominalRateHz(settings.sampleDelay));
    Fourier::FftSetup(2048);

    std::int64_t imported = 0, skipped = 0, entryCount = 0, soundEvents = 0;
    double soundSeconds = 0.0;
    std::unique_ptr<journal::Journal> journal;
    try {
        journal = journal::Journal::Open(location);
    } catch (const std::exception& e) {
        Warn(journaltext::ErrorText(e));
        return 1;
    }
    for (const Job& job : jobs) {
        const std::string base = QFileInfo(job.path).fileName().toStdString();
        const std::string source = "import:" + base;
        try {
            std::uint32_t fileRate = 0;
            {
                // Already journaled: the same colony, time and source.
                const acquisition::WavReader header(job.path.toStdString());
                const acquisition::WavFormat& f = header.Format();
                fileRate = f.rate;
                journal::Query q;
                q.colonies = {colony};
                q.fromMs = job.startMs;
                q.toMs =
                    job.startMs +
                    static_cast<std::int64_t>(static_cast<double>(f.frames) * 1000.0 / f.rate) +
                    1000;
                q.withMagnitudes = false;
                bool there = false;
                for (const journal::Entry& e : journal->Entries(q))
                    there = there || e.source == source;
                if (there) {
                    Warn(Text::tr("%1: už je v deníku, přeskakuje se").arg(job.name));
                    ++skipped;
                    continue;
                }
            }
            // Piping on the file's own samples, before they are band-limited.
            std::optional<events::StreamDetector> detector;
            detector.emplace(*number, static_cast<double>(fileRate), job.startMs);
            auto last = std::chrono::steady_clock::now();
            const journaling::ImportedSound sound = journaling::ImportWav(
                job.path.toStdString(), rate, settings,
                journaling::EntrySettings(journaling::Colony(colony), source, settings),
                job.startMs, [&](std::span<const float> raw) { detector->Push(raw); },
                [&](double share) {
                    const auto now = std::chrono::steady_clock::now();
                    if (now - last < std::chrono::milliseconds(250) && share < 1.0) return;
                    last = now;
                    cli::Progress(job.name +
                                  QString::asprintf("  %3d %%", static_cast<int>(share * 100.0)));
                });
            cli::EndProgress();
            if (sound.entries.empty()) {
                Warn(Text::tr("%1: je příliš krátký, nevejde se do něj ani jeden snímek (%2 "
                              "vzorků při %3 Hz); soubor se přeskakuje")
                         .arg(job.name)
                         .arg(Fourier::kFrameLength)
                         .arg(rate, 0, 'f', 1));
                failed = true;
                continue;
            }
            if (detector) detector->Finish();
            std::vector<journal::Entry> entries;
            for (const auto& e : sound.entries)
                entries.push_back(e.entry);
            journal->AppendAll(entries);
            // The ids they got, in their order.
            journal::Query q;
            q.colonies = {colony};
            q.fromMs = sound.entries.front().entry.timeMs;
            q.toMs = sound.entries.back().entry.timeMs + 1;
            q.withMagnitudes = false;
            std::vector<std::int64_t> ids;
            for (const journal::Entry& e : journal->Entries(q))
                if (e.source == source) ids.push_back(e.id);
            ids.resize(sound.entries.size(), ids.empty() ? 0 : ids.back());
            if (detector)
                for (const events::Event& e : detector->Events()) {
                    journal::Event je = events::ToJournal(e);
                    je.colony = colony;
                    je.open = false;
                    if (je.kind == journal::EventKind::Disturbance) je.feature = kKnocksFeature;
                    StoreSoundEvent(*journal, je, sound.entries, ids);
                    ++soundEvents;
                }
            ++imported;
            entryCount += static_cast<std::int64_t>(entries.size());
            soundSeconds += static_cast<double>(sound.format.frames) / sound.format.rate;
        } catch (const std::exception& e) {
            cli::EndProgress();
            Warn(Text::tr("%1: %2 Soubor se přeskakuje.").arg(job.name, journaltext::ErrorText(e)));
            failed = true;
        }
    }
    std::int64_t slow = 0;
    if (imported > 0) {
        try {
            slow = DetectSlowEvents(*journal, {colony}).events;
        } catch (const std::exception& e) {
            Warn(journaltext::ErrorText(e));
            failed = true;
        }
    }
    std::printf("%s\n",
                Text::tr("importováno souborů: %1 (záznamů %2, zvuku %3), už v deníku: %4, "
                         "chybných: %5; událostí ve zvuku: %6, pomalých událostí včelstva %7: %8")
                    .arg(imported)
                    .arg(entryCount)
                    .arg(Duration(soundSeconds))
                    .arg(skipped)
                    .arg(static_cast<qint64>(files.size()) - imported - skipped)
                    .arg(soundEvents)
                    .arg(QString::fromStdString(colony))
                    .arg(slow)
                    .toLocal8Bit()
                    .constData());
    std::fflush(stdout);
    return failed ? 1 : 0;
}

} // namespace commands
