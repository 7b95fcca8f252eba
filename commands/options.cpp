#include "commands/options.h"

#include <QDir>

#include "journal/journal.h"
#include "runtime/runtime.h"

namespace commands {

void AddDataOptions(QCommandLineParser& parser) {
    parser.addOption(QCommandLineOption(
        QStringLiteral("data-dir"),
        QStringLiteral("Keep the settings, the colony files and the journal in DIR (made when "
                       "missing) instead of the current directory."),
        QStringLiteral("DIR")));
    AddJournalOption(parser);
}

void AddJournalOption(QCommandLineParser& parser) {
    parser.addOption(QCommandLineOption(
        QStringLiteral("journal"),
        QStringLiteral("The colony journal: an SQLite file (default journal.sqlite in the data "
                       "directory), a postgresql:// URL, or \"off\"."),
        QStringLiteral("URL")));
}

void EnterDataDir(const QCommandLineParser& parser) {
    if (!parser.isSet(QStringLiteral("data-dir"))) return;
    const QString dir = parser.value(QStringLiteral("data-dir"));
    if (dir.isEmpty()) throw rt::Error("--data-dir needs a directory");
    if (!QDir().mkpath(dir))
        throw rt::Error("cannot make the data directory \"" + dir.toStdString() + "\"");
    if (!QDir::setCurrent(dir))
        throw rt::Error("cannot enter the data directory \"" + dir.toStdString() + "\"");
}

std::string JournalOption(const QCommandLineParser& parser) {
    return parser.isSet(QStringLiteral("journal"))
               ? parser.value(QStringLiteral("journal")).toStdString()
               : std::string();
}

std::string JournalLocation(const QCommandLineParser& parser) {
    const std::string option = JournalOption(parser);
    return option.empty() ? journal::DefaultLocation(rt::CurrentDir()) : option;
}

std::string PortSource(const QCommandLineParser& parser, int port) {
    const QString option = port == 1 ? QStringLiteral("com1") : QStringLiteral("com2");
    if (parser.isSet(option)) return parser.value(option).toStdString();
    return port == 1 ? "hive" : "none";
}

} // namespace commands
