// `hive-analyzer export`: journal entries as CSV, for spreadsheets, pandas and R.
#include <QCoreApplication>
#include <QFile>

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

// Writes selected journal entries as CSV to standard output or to a file. RunExport has cli::Start
// parse the arguments against the Command from Export, then Selection builds the query and the
// layout is parsed, all before the journal is opened read-only. Write then picks the destination
// and returns the exit status. Output errors are told in Write, where the target is known; other
// exceptions rise to RunExport.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(Export)
};

void AddOptions(QCommandLineParser& parser) {
    cli::AddColonyOption(parser,
                         Text::tr("Jen včelstvo N, 1 až 200 nebo jméno (lze zadat vícekrát)."));
    parser.addOption(QCommandLineOption(QStringLiteral("from"), Text::tr("Jen záznamy od DATA."),
                                        Text::tr("DATUM")));
    parser.addOption(QCommandLineOption(QStringLiteral("to"), Text::tr("Jen záznamy před DATEM."),
                                        Text::tr("DATUM")));
    // The default makes value() return "wide" when the option is absent, so RunExport parses the
    // layout without asking whether it was set.
    parser.addOption(QCommandLineOption(QStringLiteral("layout"),
                                        Text::tr("wide (výchozí) nebo long."), Text::tr("TVAR"),
                                        QStringLiteral("wide")));
    // No default here: Write takes the mere presence of the option as the choice of a file over
    // standard output.
    parser.addOption(QCommandLineOption(QStringLiteral("output"),
                                        Text::tr("Zapsat do SOUBORU místo na standardní výstup."),
                                        Text::tr("SOUBOR")));
}

Command Export() {
    Command c;
    c.name = QStringLiteral("export");
    c.description = Text::tr(
        "Vypíše záznamy deníku jako CSV (RFC 4180, UTF-8, desetinná tečka).\n"
        "wide: jeden řádek na záznam, jeho údaje, pak jeden sloupec na pásmo pojmenovaný jeho "
        "frekvencí v Hz.\nlong: jeden řádek na záznam a pásmo (id, čas, druh, včelstvo, Hz na "
        "pásmo, frekvence, velikost).\nČasy jsou v UTC: DATUM je RRRR-MM-DD nebo "
        "RRRR-MM-DDTHH:MM[:SS]; samotné "
        "datum u --to zahrnuje celý ten den.");
    c.options = AddOptions;
    c.folder = cli::DataDirUse::Locate;
    c.noJournal = Text::tr("není žádný deník k vypsání (--journal off)");
    return c;
}

// The entries the options select; nullopt after telling what is wrong.
std::optional<journal::Query> Selection(const cli::Command& command,
                                        const QCommandLineParser& parser, int* status) {
    journal::Query query;
    const auto selection = cli::ColoniesAndPeriod(command, parser, status);
    if (!selection) return std::nullopt;
    // Only the colonies and the period are narrowed. Unlike the lookups of import, the query does
    // not turn magnitudes off, since both layouts write them.
    query.colonies = selection->colonies;
    query.fromMs = selection->fromMs;
    query.toMs = selection->toMs;
    return query;
}

// Writes the CSV where --output says, by the rules of every file the program
// writes: a failed export leaves no half file, a device is written, not replaced.
int Write(const cli::Command& command, const QCommandLineParser& parser, journal::Journal& j,
          const journal::Query& query, journal::CsvLayout layout) {
    if (parser.isSet(QStringLiteral("output"))) {
        const QString target = parser.value(QStringLiteral("output"));
        try {
            // encodeName gives the name in the bytes the file system uses, while the QString is
            // kept for the error message.
            journal::ExportCsvToFile(j, query, layout, QFile::encodeName(target).toStdString());
        } catch (const rt::Error& e) {
            // An rt::Error is told as a failure to write the target; exceptions of other types
            // pass through to the handler in RunExport.
            return cli::Fail(
                command,
                Text::tr("„%1“ nelze zapsat (%2)").arg(target, QString::fromStdString(e.what())));
        }
        return 0;
    }
    try {
        // Only a stream failure is caught here and told as unwritable output. It is also a
        // std::exception, so without this handler RunExport would report it with the journal's
        // error text.
        journal::ExportCsv(j, query, layout, std::cout);
    } catch (const std::ios_base::failure&) {
        return cli::Fail(command, Text::tr("výstup nelze zapsat"));
    }
    return 0;
}

} // namespace

int RunExport(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    cli::Started started;
    if (const auto status = cli::Start(Export, cli::Arguments(argc, argv), parser, &started))
        return *status;
    const Command& command = started.command;
    int status = 0;
    const auto query = Selection(command, parser, &status);
    // Selection has already told the user what is wrong, so only its status is passed on.
    if (!query) return status;
    const auto layout =
        journal::ParseCsvLayout(parser.value(QStringLiteral("layout")).toStdString());
    // An unknown word gives no layout and is refused before the journal is opened.
    if (!layout) return cli::Fail(command, Text::tr("--layout je wide nebo long"));
    try {
        auto j = journal::Journal::Open(started.journal, journal::OpenMode::ReadOnly);
        // Write only borrows the journal; `j` keeps it open until the export is done, and the call
        // stays inside the try so that errors while reading are told too.
        return Write(command, parser, *j, *query, *layout);
    } catch (const std::exception& e) {
        return cli::Fail(command, journaltext::ErrorText(e));
    }
}

} // namespace commands
