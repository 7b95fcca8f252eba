// `hive-analyzer export`: journal entries as CSV, for spreadsheets, pandas and R.
#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <iostream>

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
    Q_DECLARE_TR_FUNCTIONS(Export)
};

int Fail(const QString& message) {
    std::fprintf(stderr, "hive-analyzer export: %s\n", message.toLocal8Bit().constData());
    return 1;
}

// A date alone as --to means the whole of that day.
std::optional<std::int64_t> Bound(const std::string& text, bool upper) {
    const auto t = journal::ParseTime(text);
    if (t && upper && text.size() == 10) return *t + kDayMs;
    return t;
}

} // namespace

int RunExport(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The shared options' texts and Qt's own speak the language asked for.
    app::InstallLanguage(app::LanguageFromArguments(QCoreApplication::arguments()));
    QCommandLineParser parser;
    parser.setApplicationDescription(Text::tr(
        "Vypíše záznamy deníku jako CSV (RFC 4180, UTF-8, desetinná tečka).\n"
        "wide: jeden řádek na záznam, jeho údaje, pak jeden sloupec na pásmo pojmenovaný jeho "
        "frekvencí v Hz.\nlong: jeden řádek na záznam a pásmo (id, čas, druh, včelstvo, Hz na "
        "pásmo, frekvence, velikost).\nČasy jsou v UTC: DATUM je RRRR-MM-DD nebo "
        "RRRR-MM-DDTHH:MM[:SS]; samotné "
        "datum u --to zahrnuje celý ten den."));
    app::AddHelpOption(parser);
    parser.addPositionalArgument(QStringLiteral("export"), Text::tr("Příkaz."));
    parser.addOption(QCommandLineOption(QStringLiteral("colony"),
                                        Text::tr("Jen včelstvo N (lze zadat vícekrát)."),
                                        QStringLiteral("N")));
    parser.addOption(QCommandLineOption(QStringLiteral("from"), Text::tr("Jen záznamy od DATA."),
                                        Text::tr("DATUM")));
    parser.addOption(QCommandLineOption(QStringLiteral("to"), Text::tr("Jen záznamy před DATEM."),
                                        Text::tr("DATUM")));
    parser.addOption(QCommandLineOption(QStringLiteral("layout"),
                                        Text::tr("wide (výchozí) nebo long."), Text::tr("TVAR"),
                                        QStringLiteral("wide")));
    parser.addOption(QCommandLineOption(QStringLiteral("output"),
                                        Text::tr("Zapsat do SOUBORU místo na standardní výstup."),
                                        Text::tr("SOUBOR")));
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

    journal::Query query;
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
    const auto layout =
        journal::ParseCsvLayout(parser.value(QStringLiteral("layout")).toStdString());
    if (!layout) return Fail(Text::tr("--layout je wide nebo long"));

    try {
        // A journal file is named from where the program was started.
        const std::string journalOption = JournalOption(parser);
        EnterDataDir(parser);
        const std::string location = JournalLocation(journalOption);
        if (location == "off") return Fail(Text::tr("není žádný deník k vypsání (--journal off)"));
        auto j = journal::Journal::Open(location, journal::OpenMode::ReadOnly);

        if (parser.isSet(QStringLiteral("output"))) {
            // By the rules of every file the program writes: a failed export
            // leaves no half file, a device is written, not replaced.
            const QString target = parser.value(QStringLiteral("output"));
            try {
                journal::ExportCsvToFile(*j, query, *layout,
                                         QFile::encodeName(target).toStdString());
            } catch (const rt::Error& e) {
                return Fail(Text::tr("„%1“ nelze zapsat (%2)")
                                .arg(target, QString::fromStdString(e.what())));
            }
            return 0;
        }
        try {
            journal::ExportCsv(*j, query, *layout, std::cout);
        } catch (const std::ios_base::failure&) {
            return Fail(Text::tr("výstup nelze zapsat"));
        }
    } catch (const std::exception& e) {
        return Fail(journaltext::ErrorText(e));
    }
    return 0;
}

} // namespace commands
