#include "commands/options.h"

#include "app/data_dir.h"

#include "journal/journal.h"
#include "runtime/runtime.h"

namespace commands {

void AddDataOptions(QCommandLineParser& parser) {
    app::AddDataDirOptions(parser);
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
    QString error;
    if (!app::EnterChosenDataDir(parser, &error)) throw rt::Error(error.toStdString());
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
