// What the window and the commands (monitor, export, journal) mean alike by
// --data-dir, --journal and --com1/--com2.
#pragma once

#include <QCommandLineParser>

#include <string>

namespace commands {

// --data-dir DIR and --journal URL.
void AddDataOptions(QCommandLineParser& parser);
// --journal URL alone (the window takes the data folder's options from app/).
void AddJournalOption(QCommandLineParser& parser);

// With --data-dir: makes DIR (and its parents) when missing and makes it the
// current directory, which the analyser takes as AppDir. Throws rt::Error.
void EnterDataDir(const QCommandLineParser& parser);

// --journal's value; empty when not given (journal.sqlite in AppDir).
std::string JournalOption(const QCommandLineParser& parser);
// The journal to use: --journal, else journal.sqlite in the current directory.
std::string JournalLocation(const QCommandLineParser& parser);

// What the command line hangs on COM `port`, as given ("hive" when COM1 is
// not named, "none" for COM2), for the journal's source field.
std::string PortSource(const QCommandLineParser& parser, int port);

// `hive-analyzer monitor ...` and `hive-analyzer export ...`; argv[1] is the
// command's name. Return the program's exit status.
int RunMonitor(int argc, char** argv);
int RunExport(int argc, char** argv);

} // namespace commands
