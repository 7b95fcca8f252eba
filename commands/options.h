// What the window and the commands (monitor, export, journal) mean alike by
// --data-dir, --journal and --com1/--com2.
#pragma once

#include <QCommandLineParser>

#include <string>

namespace commands {

// The data folder's options (app/data_dir.h: --data-dir DIR, --user-data)
// and --journal URL.
void AddDataOptions(QCommandLineParser& parser);
// --journal URL alone (the window adds the data folder's options itself).
void AddJournalOption(QCommandLineParser& parser);

// Enters the folder the data folder's options name (made when missing; the
// analyser takes it as AppDir). Throws rt::Error saying why it cannot.
void EnterDataDir(const QCommandLineParser& parser);

// --journal's value, a file made absolute from the current directory (call it
// before entering the data folder); empty when not given (journal.sqlite in AppDir).
std::string JournalOption(const QCommandLineParser& parser);
// The journal to use: that option, else journal.sqlite in the current directory.
std::string JournalLocation(const std::string& option);

// What the command line hangs on COM `port`, as given ("hive" when COM1 is
// not named, "none" for COM2), for the journal's source field.
std::string PortSource(const QCommandLineParser& parser, int port);

// `hive-analyzer monitor ...`, `hive-analyzer export ...` and `hive-analyzer
// events ...`; argv[1] is the command's name. Return the program's exit status.
int RunMonitor(int argc, char** argv);
int RunExport(int argc, char** argv);
int RunEvents(int argc, char** argv);

} // namespace commands
