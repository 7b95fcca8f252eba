// `hive-analyzer events`: the colony events the journal holds, as lines to
// read or as CSV, oldest first.
#include <QCoreApplication>

#include <iostream>
#include <optional>

#include "cli/command.h"
#include "cli/options.h"
#include "commands/commands.h"
#include "journal/csv.h"
#include "journal/journal.h"
#include "journaltext/journal_text.h"
#include "runtime/runtime.h"

namespace commands {

namespace {

using cli::Command;

// Prints stored colony events to standard output, as readable lines or as CSV. RunEvents lets
// cli::Start parse the arguments against the Command that Events builds, has Selection turn the
// options into a query, opens the journal read-only and passes the result to WriteCsv or
// WriteLines. Options are checked before the journal is opened, so a bad one is told without
// touching it. Failures end as a status from cli::Fail, which becomes the exit status.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(Events)
};

// Built from kEventKinds, so the help text and the --kind error name the same kinds.
QString KindList() {
    QStringList names;
    for (const journal::EventKind k : journal::kEventKinds)
        names << QString::fromLatin1(journal::EventKindName(k));
    return names.join(QStringLiteral(", "));
}

// "2026-05-01T12:34:56Z": the CSV's times, to the second.
std::string CsvTime(std::int64_t ms) {
    // The first 19 characters are "2026-05-01T12:34:56"; anything FormatTime puts after them is
    // cut, not rounded, and the Z marks UTC.
    return journal::FormatTime(ms).substr(0, 19) + "Z";
}

// "2026-05-01 12:34": the lines' times, to the minute.
QString LineTime(std::int64_t ms) {
    const std::string t = journal::FormatTime(ms);
    // Characters 0 to 9 are the date; position 10, the T, is skipped, and the five from 11 are
    // "12:34".
    return QString::fromStdString(t.substr(0, 10) + " " + t.substr(11, 5));
}

// One decimal and '.', whatever the locale (QString::number uses neither's).
QString Db(double value) {
    return QString::number(value, 'f', 1);
}

void WriteCsv(const std::vector<journal::Event>& events) {
    // The column order here, in the row built below and in the help text of Events must stay the
    // same. RFC 4180 ends rows with CRLF.
    std::string out = "colony,kind,start_utc,end_utc,feature,level_db,baseline_db,explanation,"
                      "id,open,entries\r\n";
    for (const journal::Event& e : events) {
        std::string entries;
        // Ids are joined by spaces, so the list stays one field without quoting: 3 and 4 give "3
        // 4", no entries give an empty field.
        for (const std::int64_t id : e.entries)
            entries += (entries.empty() ? "" : " ") + std::to_string(id);
        // Fields that may hold commas or quotes go through CsvField; the kind, times, ids and the
        // open flag are written bare.
        out += journal::CsvField(e.colony) + "," + journal::EventKindName(e.kind) + "," +
               CsvTime(e.startMs) + "," + CsvTime(e.endMs) + "," + journal::CsvField(e.feature) +
               "," + journal::CsvNumber(e.levelDb) + "," + journal::CsvNumber(e.baselineDb) + "," +
               journal::CsvField(e.explanation) + "," + std::to_string(e.id) + "," +
               (e.open ? "1" : "0") + "," + entries + "\r\n";
    }
    std::cout << out;
}

void WriteLines(const std::vector<journal::Event>& events) {
    // Only the text form says that nothing was found; WriteCsv prints its header row alone.
    if (events.empty()) {
        std::cout << Text::tr("Žádné události.").toStdString() << "\n";
        return;
    }
    for (const journal::Event& e : events) {
        // An instant (a toot) has its time once; an event that still lasts says so.
        QString when = LineTime(e.startMs);
        // The comparison is in milliseconds but the times show minutes, so an event from 12:34:10
        // to 12:34:50 prints 12:34 at both ends.
        if (e.endMs != e.startMs) when += QStringLiteral(" – ") + LineTime(e.endMs);
        if (e.open) when += Text::tr(" (trvá)");
        // One arg call with all seven values fills the places in a single pass, so a "%1" inside
        // an explanation or a colony's name is left as it is.
        const QString line =
            Text::tr("%1 UTC  %2  včelstvo %3  %4  %5 dB (obvykle %6 dB)  %7")
                .arg(when, QString::fromLatin1(journal::EventKindName(e.kind)),
                     QString::fromStdString(e.colony), QString::fromStdString(e.feature),
                     Db(e.levelDb), Db(e.baselineDb), QString::fromStdString(e.explanation));
        std::cout << line.toStdString() << "\n";
    }
}

void AddOptions(QCommandLineParser& parser) {
    cli::AddColonyOption(parser,
                         Text::tr("Jen včelstvo N, 1 až 200 nebo jméno (lze zadat vícekrát)."));
    parser.addOption(QCommandLineOption(
        QStringLiteral("from"), Text::tr("Jen události trvající od DATA."), Text::tr("DATUM")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("to"), Text::tr("Jen události začaté před DATEM."), Text::tr("DATUM")));
    parser.addOption(QCommandLineOption(QStringLiteral("kind"), Text::tr("Jen události DRUHU."),
                                        Text::tr("DRUH")));
    // With "text" as the default, value() gives a usable format even when the option is absent;
    // RunEvents refuses other words.
    parser.addOption(QCommandLineOption(QStringLiteral("format"),
                                        Text::tr("text (výchozí) nebo csv."), Text::tr("FORMÁT"),
                                        QStringLiteral("text")));
}

Command Events() {
    Command c;
    c.name = QStringLiteral("events");
    c.description =
        Text::tr("Vypíše události včelstev z deníku (kdy včelstvo znělo jinak než obvykle), od "
                 "nejstarší.\ntext: jeden řádek na událost; csv: RFC 4180, UTF-8, desetinná "
                 "tečka, sloupce colony, kind, start_utc, end_utc, feature, level_db, "
                 "baseline_db, explanation, id, open, entries.\nDruhy: %1.\nČasy jsou v UTC: "
                 "DATUM je RRRR-MM-DD nebo RRRR-MM-DDTHH:MM[:SS]; samotné datum u --to zahrnuje "
                 "celý ten den. Vypíše se každá událost, která do období zasahuje.")
            .arg(KindList());
    c.options = AddOptions;
    c.folder = cli::DataDirUse::Locate;
    c.noJournal = Text::tr("není žádný deník k vypsání (--journal off)");
    return c;
}

// The events the options select; nullopt after telling what is wrong.
std::optional<journal::EventQuery> Selection(const cli::Command& command,
                                             const QCommandLineParser& parser, int* status) {
    journal::EventQuery query;
    // On failure the status is already set through the pointer, and RunEvents returns it as it is.
    const auto selection = cli::ColoniesAndPeriod(command, parser, status);
    if (!selection) return std::nullopt;
    query.colonies = selection->colonies;
    query.fromMs = selection->fromMs;
    query.toMs = selection->toMs;
    if (parser.isSet(QStringLiteral("kind"))) {
        const QString kind = parser.value(QStringLiteral("kind"));
        query.kind = journal::EventKindFromName(kind.toStdString());
        // An unknown name leaves the kind empty, the same as no --kind at all, so it has to be
        // refused here rather than passed on as an unfiltered query.
        if (!query.kind) {
            *status = cli::Fail(
                command, Text::tr("--kind: „%1“ není druh události (%2)").arg(kind, KindList()));
            return std::nullopt;
        }
    }
    return query;
}

} // namespace

int RunEvents(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    cli::Started started;
    // A status from cli::Start means the run ends here; only without one is `started` used below.
    if (const auto status = cli::Start(Events, cli::Arguments(argc, argv), parser, &started))
        return *status;
    const Command& command = started.command;
    int status = 0;
    const auto query = Selection(command, parser, &status);
    if (!query) return status;
    const QString format = parser.value(QStringLiteral("format"));
    if (format != QStringLiteral("text") && format != QStringLiteral("csv"))
        return cli::Fail(command, Text::tr("--format je text nebo csv"));
    try {
        auto j = journal::Journal::Open(started.journal, journal::OpenMode::ReadOnly);
        const std::vector<journal::Event> events = j->Events(*query);
        if (format == QStringLiteral("csv"))
            WriteCsv(events);
        else
            WriteLines(events);
        // Output may still sit in the buffer, so it is flushed before the stream is tested.
        // Without the flush, a full disk could show only at exit, after 0 had been returned.
        std::cout.flush();
        if (!std::cout) return cli::Fail(command, Text::tr("výstup nelze zapsat"));
    } catch (const std::exception& e) {
        return cli::Fail(command, journaltext::ErrorText(e));
    }
    return 0;
}

} // namespace commands
