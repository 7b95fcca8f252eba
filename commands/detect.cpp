// `hive-analyzer detect`: the colonies' slow events decided anew over the
// journal's whole history, with the bands the journal keeps now.
#include <QCoreApplication>

#include <cstdio>

#include "cli/command.h"
#include "cli/options.h"
#include "commands/commands.h"
#include "commands/detection.h"
#include "journal/journal.h"
#include "journaltext/journal_text.h"
#include "runtime/runtime.h"

namespace commands {

namespace {

using cli::Command;

struct Text {
    Q_DECLARE_TR_FUNCTIONS(Detect)
};

void AddDetectOptions(QCommandLineParser& parser) {
    cli::AddColonyOption(parser, Text::tr("Jen včelstvo N (lze zadat vícekrát)."));
}

// Passed to cli::Start as a function, so these texts are looked up when it is called and not
// before.
Command Detect() {
    Command c;
    c.name = QStringLiteral("detect");
    c.description =
        Text::tr("Znovu určí pomalé události včelstev (příprava rojení, ztráta matky, ticho, "
                 "vyrušení) z celé historie deníku s pásmy, která deník teď má, a nahradí jimi "
                 "dřívější. Troubení, kvákání a klepání nalezené importem zvuku zůstávají.");
    c.options = AddDetectOptions;
    c.usageStatus = 2;
    c.noJournal = Text::tr("není žádný deník (--journal off)");
    return c;
}

} // namespace

int RunDetect(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    cli::Started started;
    // A status here means the run is over already, and it becomes the program's exit status; only
    // without one is started used below.
    if (const auto status = cli::Start(Detect, cli::Arguments(argc, argv), parser, &started))
        return *status;
    const Command& command = started.command;
    QString error;
    // Without --colony the list is empty but valid, which DetectSlowEvents takes as every colony
    // in the journal; nullopt alone means a wrong value.
    const auto colonies = cli::Colonies(parser, cli::ColonyChoice::Filter, &error);
    if (!colonies) return cli::Usage(command, error);
    try {
        // Opening the journal and the whole detection share one try, so the summary is printed
        // only when every colony has been done.
        auto journal = journal::Journal::Open(started.journal);
        const Detection d = DetectSlowEvents(*journal, *colonies);
        // The last number leaves out the toots, quacks and knocks that were merely kept. The text
        // is converted to the local encoding for the terminal.
        std::printf("%s\n", Text::tr("včelstev: %1, záznamů: %2, pomalých událostí: %3")
                                .arg(d.colonies)
                                .arg(d.entries)
                                .arg(d.events)
                                .toLocal8Bit()
                                .constData());
    } catch (const std::exception& e) {
        return cli::Fail(command, journaltext::ErrorText(e));
    }
    return 0;
}

} // namespace commands
