// `hive-analyzer events`: the colony events the journal holds, as lines to
// read or as CSV, oldest first.
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <iostream>

#include "app/data_dir.h"
#include "app/language.h"
#include "commands/options.h"
#include "journal/csv.h"
#include "journal/journal.h"
#include "journaltext/journal_text.h"
#include "runtime/runtime.h"

namespace commands {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;

struct Text {
    Q_DECLARE_TR_FUNCTIONS(Events)
};

int Fail(const QString& message) {
    std::fprintf(stderr, "hive-analyzer events: %s\n", message.toLocal8Bit().constData());
    return 1;
}

// A date alone as --to means the whole of that day.
std::optional<std::int64_t> Bound(const std::string& text, bool upper) {
    const auto t = journal::ParseTime(text);
    if (t && upper && text.size() == 10) return *t + kDayMs;
    return t;
}

QString KindList() {
    QStringList names;
    for (const journal::EventKind k : journal::kEventKinds)
        names << QString::fromLatin1(journal::EventKindName(k));
    return names.join(QStringLiteral(", "));
}

// "2026-05-01T12:34:56Z": the CSV's times, to the second.
std::string CsvTime(std::int64_t ms) {
    return journal::FormatTime(ms).substr(0, 19) + "Z";
}

// "2026-05-01 12:34": the lines' times, to the minute.
QString LineTime(std::int64_t ms) {
    const std::string t = journal::FormatTime(ms);
    return QString::fromStdString(t.substr(0, 10) + " " + t.substr(11, 5));
}

// One decimal and '.', whatever the locale (QString::number uses neither's).
QString Db(double value) {
    return QString::number(value, 'f', 1);
}

void WriteCsv(const std::vector<journal::Event>& events) {
    std::string out = "colony,kind,start_utc,end_utc,feature,level_db,baseline_db,explanation,"
                      "id,open,entries\r\n";
    for (const journal::Event& e : events) {
        std::string entries;
        for (const std::int64_t id : e.entries)
            entries += (entries.empty() ? "" : " ") + std::to_string(id);
        out += journal::CsvField(e.colony) + "," + journal::EventKindName(e.kind) + "," +
               CsvTime(e.startMs) + "," + CsvTime(e.endMs) + "," + journal::CsvField(e.feature) +
               "," + journal::CsvNumber(e.levelDb) + "," + journal::CsvNumber(e.baselineDb) + "," +
               journal::CsvField(e.explanation) + "," + std::to_string(e.id) + "," +
               (e.open ? "1" : "0") + "," + entries + "\r\n";
    }
    std::cout << out;
}

void WriteLines(const std::vector<journal::Event>& events) {
    if (events.empty()) {
        std::cout << Text::tr("Žádné události.").toStdString() << "\n";
        return;
    }
    for (const journal::Event& e : events) {
        // An instant (a toot) has its time once; an event that still lasts says so.
        QString when = LineTime(e.startMs);
        if (e.endMs != e.startMs) when += QStringLiteral(" – ") + LineTime(e.endMs);
        if (e.open) when += Text::tr(" (trvá)");
        const QString line =
            Text::tr("%1 UTC  %2  včelstvo %3  %4  %5 dB (obvykle %6 dB)  %7")
                .arg(when, QString::fromLatin1(journal::EventKindName(e.kind)),
                     QString::fromStdString(e.colony), QString::fromStdString(e.feature),
                     Db(e.levelDb), Db(e.baselineDb), QString::fromStdString(e.explanation));
        std::cout << line.toStdString() << "\n";
    }
}

} // namespace

int RunEvents(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The shared options' texts and Qt's own speak the language asked for.
    app::InstallLanguage(app::LanguageFromArguments(QCoreApplication::arguments()));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        Text::tr("Vypíše události včelstev z deníku (kdy včelstvo znělo jinak než obvykle), od "
                 "nejstarší.\ntext: jeden řádek na událost; csv: RFC 4180, UTF-8, desetinná "
                 "tečka, sloupce colony, kind, start_utc, end_utc, feature, level_db, "
                 "baseline_db, explanation, id, open, entries.\nDruhy: %1.\nČasy jsou v UTC: "
                 "DATUM je RRRR-MM-DD nebo RRRR-MM-DDTHH:MM[:SS]; samotné datum u --to zahrnuje "
                 "celý ten den. Vypíše se každá událost, která do období zasahuje.")
            .arg(KindList()));
    app::AddHelpOption(parser);
    parser.addPositionalArgument(QStringLiteral("events"), Text::tr("Příkaz."));
    parser.addOption(QCommandLineOption(QStringLiteral("colony"),
                                        Text::tr("Jen včelstvo N (lze zadat vícekrát)."),
                                        QStringLiteral("N")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("from"), Text::tr("Jen události trvající od DATA."), Text::tr("DATUM")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("to"), Text::tr("Jen události začaté před DATEM."), Text::tr("DATUM")));
    parser.addOption(QCommandLineOption(QStringLiteral("kind"), Text::tr("Jen události DRUHU."),
                                        Text::tr("DRUH")));
    parser.addOption(QCommandLineOption(QStringLiteral("format"),
                                        Text::tr("text (výchozí) nebo csv."), Text::tr("FORMÁT"),
                                        QStringLiteral("text")));
    AddDataOptions(parser);
    app::AddLanguageOption(parser);
    parser.process(app);
    if (parser.isSet(QStringLiteral("help"))) parser.showHelp(0);
    QString languageError;
    if (!app::CheckLanguageOption(parser, &languageError))
        return Fail(languageError + Text::tr(" (viz --help)"));
    if (parser.positionalArguments().size() != 1)
        return Fail(Text::tr("neočekávaný argument „%1“ (viz --help)")
                        .arg(parser.positionalArguments().value(1)));

    journal::EventQuery query;
    for (const QString& c : parser.values(QStringLiteral("colony")))
        query.colonies.push_back(c.toStdString());
    if (parser.isSet(QStringLiteral("from"))) {
        query.fromMs = Bound(parser.value(QStringLiteral("from")).toStdString(), false);
        if (!query.fromMs)
            return Fail(Text::tr("--from: „%1“ není datum (RRRR-MM-DD nebo RRRR-MM-DDTHH:MM)")
                            .arg(parser.value(QStringLiteral("from"))));
    }
    if (parser.isSet(QStringLiteral("to"))) {
        query.toMs = Bound(parser.value(QStringLiteral("to")).toStdString(), true);
        if (!query.toMs)
            return Fail(Text::tr("--to: „%1“ není datum (RRRR-MM-DD nebo RRRR-MM-DDTHH:MM)")
                            .arg(parser.value(QStringLiteral("to"))));
    }
    if (parser.isSet(QStringLiteral("kind"))) {
        const QString kind = parser.value(QStringLiteral("kind"));
        query.kind = journal::EventKindFromName(kind.toStdString());
        if (!query.kind)
            return Fail(Text::tr("--kind: „%1“ není druh události (%2)").arg(kind, KindList()));
    }
    const QString format = parser.value(QStringLiteral("format"));
    if (format != QStringLiteral("text") && format != QStringLiteral("csv"))
        return Fail(Text::tr("--format je text nebo csv"));

    try {
        // A journal file is named from where the program was started; the
        // data folder only names where the journal is: a read-only command
        // makes no folder.
        std::string location = JournalOption(parser);
        if (location.empty()) {
            const QString dir = app::ChosenDataDir(parser);
            location = journal::DefaultLocation(
                dir.isEmpty() ? rt::CurrentDir() : QFileInfo(dir).absoluteFilePath().toStdString());
        }
        if (location == "off") return Fail(Text::tr("není žádný deník k vypsání (--journal off)"));
        auto j = journal::Journal::Open(location, journal::OpenMode::ReadOnly);
        const std::vector<journal::Event> events = j->Events(query);
        if (format == QStringLiteral("csv"))
            WriteCsv(events);
        else
            WriteLines(events);
        std::cout.flush();
        if (!std::cout) return Fail(Text::tr("výstup nelze zapsat"));
    } catch (const std::exception& e) {
        return Fail(journaltext::ErrorText(e));
    }
    return 0;
}

} // namespace commands
