// What every command of the program (the window too) does before its own
// work, in one place: the language, --help, a wrong option or a stray
// argument, the ports, the data folder and the journal it names, the
// locale's decimal point, and a display where one is needed. One way to tell
// the user, too: every message to standard error goes through Tell.
#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

#include "cli/data_dir.h"
#include "cli/language.h"

namespace cli {

// "hive-analyzer COMMAND: message" (COMMAND empty: the window) on standard error.
void Tell(const QString& command, const QString& message);
void Tell(const QString& command, const std::string& message);
// A progress line on standard error where it is a terminal (elsewhere
// nothing), each written over the last: "FILE  42 %". EndProgress clears it,
// before anything is told and at the end.
void Progress(const QString& line);
void EndProgress();

using Outcome = std::optional<int>; // nullopt: go on; else the exit status to end with

struct Command {
    QString name;        // "monitor"; empty for the window
    QString description; // the help's first paragraph
    // The command's own options, added after --help and before the shared ones.
    std::function<void(QCommandLineParser&)> options;
    // Checks of the command's own options, before the ports and the data
    // folder are touched (a wrong --colony makes no folder).
    std::function<Outcome(const Command&, const QCommandLineParser&)> check;
    int usageStatus = 1;                   // the exit status of a wrong command line
    DataDirUse folder = DataDirUse::Enter; // Locate: a command that only reads
    bool ports = false;   // --com1/--com2 and --list-audio, installed before the folder is entered
    bool version = false; // --version
    QString noJournal;    // non-empty: what to say to --journal off
    bool display = false; // a window: says what to do without a display
    QString noDisplay;    // what to say then
    QString epilogue;     // after the options in --help
    // Non-empty: the command takes arguments of its own (files), named so in
    // the usage line; otherwise any argument is a stray one.
    QString arguments;
};

// What the start-up found.
struct Started {
    Command command;           // made once the language is installed
    std::string journalOption; // --journal as given, a file made absolute; empty: the default
    std::string journal;       // where the journal is ("off" for none)
};

// The raw arguments as Qt reads them.
QStringList Arguments(int argc, char** argv);

// The whole start-up of a command: its language installed in the
// application object there is now, the parser built and `arguments` read
// (the command's name after the program's taken out), --help (with the
// command's own usage line), --version, the language and stray arguments,
// command.check, the ports, the data folder and the journal, the locale's
// decimal point (a display: RunWindow). A wrong command line is told with
// "(viz --help)" and ends with command.usageStatus; a port, a folder or a
// journal that cannot be used with 1. `make` is called once the language is
// installed, so that the command's texts speak it.
Outcome Start(Command (*make)(), const QStringList& arguments, QCommandLineParser& parser,
              Started* started);

// A command with a window: Start before the window system is reached, so
// that --help, a wrong option or a file that cannot be played need no
// display; only when the arguments may carry Qt's own options (-platform,
// -style) is it read again after QApplication has taken those out.
// `beforeWindow` runs just before the QApplication is made; `window` shows
// the window and returns the exit status of its event loop.
int RunWindow(Command (*make)(), int argc, char** argv, const std::function<void()>& beforeWindow,
              const std::function<int(const QCommandLineParser&, const Started&)>& window);

// A usage error: `message` with "(viz --help)", the command's status.
int Usage(const Command& command, const QString& message);
// Any other failure: told, status 1.
int Fail(const Command& command, const QString& message);

} // namespace cli
