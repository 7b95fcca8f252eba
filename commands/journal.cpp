// `hive-analyzer journal`: the journal window on its own, without the analyser.
#include <QCoreApplication>

#include "cli/command.h"
#include "cli/options.h"
#include "commands/commands.h"
#include "journalwindow/journal_window.h"

namespace commands {

namespace {

using cli::Command;

// Shows the journal in a window of its own. RunJournal hands cli::RunWindow the Command built by
// Journal and a callback that opens the window and runs Qt's event loop, whose result it returns.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(JournalCommand)
};

Command Journal() {
    Command c;
    c.name = QStringLiteral("journal");
    c.description =
        Text::tr("Ukáže deník včelstev: tepelné mapy zvuku včelstev v čase, spektra a trendy; "
                 "sleduje deník, jak roste.");
    c.options = [](QCommandLineParser& parser) {
        cli::AddColonyOption(parser, Text::tr("Nejprve ukázat včelstvo N."));
    };
    c.check = [](const cli::Command& command, const QCommandLineParser& parser) -> cli::Outcome {
        // The parsed colonies are dropped: this only refuses a bad --colony early, and RunJournal
        // later gives the window the option's text. `error` is declared in the condition so that
        // it still lives in the branch.
        if (QString error; !cli::Colonies(parser, cli::ColonyChoice::One, &error))
            return cli::Usage(command, error);
        return std::nullopt;
    };
    c.folder = cli::DataDirUse::Locate;
    c.noJournal = Text::tr("není žádný deník k zobrazení (--journal off)");
    c.display = true;
    c.noDisplay = Text::tr("není k dispozici displej (není nastaveno DISPLAY ani "
                           "WAYLAND_DISPLAY); bez něj vypíše deník jako CSV příkaz "
                           "`hive-analyzer export`");
    return c;
}

} // namespace

int RunJournal(int argc, char** argv) {
    return cli::RunWindow(
        Journal, argc, argv, {}, [](const QCommandLineParser& parser, const cli::Started& s) {
            // The window is a local, so it lives as long as exec() runs and is destroyed when the
            // callback returns.
            journalwindow::JournalWindow window(s.journal, parser.value(QStringLiteral("colony")));
            window.show();
            return QCoreApplication::exec();
        });
}

} // namespace commands
