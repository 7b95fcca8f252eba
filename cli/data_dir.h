// Where the analyser keeps nastav.cfg and the colony files: by default the
// folder it is started from, or a data folder named on the command line. The
// window and every other command share these options.
#pragma once

#include <QCommandLineParser>
#include <QString>

namespace cli {

// What a command does with the data folder: enters it (made when missing),
// or only looks for the journal there.
enum class DataDirUse { Enter, Locate };

// --data-dir DIR and --user-data, their help as the command uses them.
void AddDataDirOptions(QCommandLineParser& parser, DataDirUse use = DataDirUse::Enter);

// The folder the parsed options name: --data-dir's DIR, else the user's data
// folder for --user-data, else empty (stay in the current folder).
QString ChosenDataDir(const QCommandLineParser& parser);

// $XDG_DATA_HOME/hive-analyzer, by default ~/.local/share/hive-analyzer.
QString UserDataDir();

// Makes DIR (with its parents) when it is missing and makes it the current
// folder. False, with the reason in *error, when that cannot be done.
bool EnterDataDir(const QString& dir, QString* error);

} // namespace cli
