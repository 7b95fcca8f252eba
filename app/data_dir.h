// Where the analyser keeps nastav.cfg and the colony files: by default the
// folder it is started from, or a data folder named on the command line. The
// window and every other command share these options.
#pragma once

#include <QCommandLineParser>
#include <QString>

namespace app {

// --data-dir DIR and --user-data.
void AddDataDirOptions(QCommandLineParser& parser);

// The folder the parsed options name: --data-dir's DIR, else the user's data
// folder for --user-data, else empty (stay in the current folder).
QString ChosenDataDir(const QCommandLineParser& parser);

// $XDG_DATA_HOME/hive-analyzer, by default ~/.local/share/hive-analyzer.
QString UserDataDir();

// Makes DIR (with its parents) when it is missing and makes it the current
// folder. False, with the reason in *error, when that cannot be done.
bool EnterDataDir(const QString& dir, QString* error);

// ChosenDataDir, then EnterDataDir when one is chosen.
bool EnterChosenDataDir(const QCommandLineParser& parser, QString* error);

} // namespace app
