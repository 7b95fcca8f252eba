// `hive-analyzer export`: journal entries as CSV, for spreadsheets, pandas and R.
#include <QCoreApplication>

#include <cstdio>
#include <fstream>
#include <iostream>

#include <unistd.h>

#include "app/language.h"
#include "commands/options.h"
#include "journal/csv.h"
#include "journal/journal.h"
#include "runtime/runtime.h"

namespace commands {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;

int Fail(const std::string& message) {
    std::fprintf(stderr, "hive-analyzer export: %s\n", message.c_str());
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
    parser.setApplicationDescription(QStringLiteral(
        "Writes journal entries as CSV (RFC 4180, UTF-8, '.' as the decimal point).\n"
        "Wide: one row per entry, its fields, then one column per bin named by its frequency "
        "in Hz.\nLong: one row per entry and bin (id, time, colony, frequency, magnitude).\n"
        "Times are UTC: DATE is YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS]; a date alone as --to "
        "includes that day."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("export"), QStringLiteral("The command."));
    parser.addOption(QCommandLineOption(QStringLiteral("colony"),
                                        QStringLiteral("Only colony N (may be given again)."),
                                        QStringLiteral("N")));
    parser.addOption(QCommandLineOption(QStringLiteral("from"),
                                        QStringLiteral("Only entries from DATE on."),
                                        QStringLiteral("DATE")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("to"), QStringLiteral("Only entries before DATE."), QStringLiteral("DATE")));
    parser.addOption(QCommandLineOption(QStringLiteral("layout"),
                                        QStringLiteral("wide (default) or long."),
                                        QStringLiteral("LAYOUT"), QStringLiteral("wide")));
    parser.addOption(QCommandLineOption(QStringLiteral("output"),
                                        QStringLiteral("Write to FILE instead of the standard "
                                                       "output."),
                                        QStringLiteral("FILE")));
    AddDataOptions(parser);
    app::AddLanguageOption(parser);
    parser.process(app);
    QString languageError;
    if (!app::CheckLanguageOption(parser, &languageError))
        return Fail(languageError.toStdString() + " (see --help)");
    if (parser.positionalArguments().size() != 1)
        return Fail("unexpected argument \"" + parser.positionalArguments().value(1).toStdString() +
                    "\" (see --help)");

    journal::Query query;
    for (const QString& c : parser.values(QStringLiteral("colony")))
        query.colonies.push_back(c.toStdString());
    if (parser.isSet(QStringLiteral("from"))) {
        query.fromMs = Bound(parser.value(QStringLiteral("from")).toStdString(), false);
        if (!query.fromMs)
            return Fail("--from: \"" + parser.value(QStringLiteral("from")).toStdString() +
                        "\" is no date (YYYY-MM-DD or YYYY-MM-DDTHH:MM)");
    }
    if (parser.isSet(QStringLiteral("to"))) {
        query.toMs = Bound(parser.value(QStringLiteral("to")).toStdString(), true);
        if (!query.toMs)
            return Fail("--to: \"" + parser.value(QStringLiteral("to")).toStdString() +
                        "\" is no date (YYYY-MM-DD or YYYY-MM-DDTHH:MM)");
    }
    const auto layout =
        journal::ParseCsvLayout(parser.value(QStringLiteral("layout")).toStdString());
    if (!layout) return Fail("--layout is wide or long");

    try {
        // A journal file is named from where the program was started.
        const std::string journalOption = JournalOption(parser);
        EnterDataDir(parser);
        const std::string location = JournalLocation(journalOption);
        if (location == "off") return Fail("there is no journal to export (--journal off)");
        auto j = journal::Journal::Open(location, journal::OpenMode::ReadOnly);

        const bool toFile = parser.isSet(QStringLiteral("output"));
        const std::string target = parser.value(QStringLiteral("output")).toStdString();
        // Written beside the file and renamed over it: a failed export leaves no half file.
        const std::string temporary = target + ".part" + std::to_string(::getpid());
        std::ofstream file;
        if (toFile) {
            file.open(temporary, std::ios::binary | std::ios::trunc);
            if (!file) return Fail("cannot write \"" + target + "\"");
        }
        std::ostream& out = toFile ? static_cast<std::ostream&>(file) : std::cout;
        try {
            try {
                journal::ExportCsv(*j, query, *layout, out);
            } catch (const std::ios_base::failure&) {
                throw rt::Error("cannot write \"" + (toFile ? target : "the output") + "\"");
            }
            if (toFile) {
                file.close();
                if (!file || std::rename(temporary.c_str(), target.c_str()) != 0)
                    throw rt::Error("cannot write \"" + target + "\"");
            }
        } catch (...) {
            if (toFile) std::remove(temporary.c_str());
            throw;
        }
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    return 0;
}

} // namespace commands
