#include "commands/options.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "app/data_dir.h"

#include "journal/journal.h"
#include "journal/url_secrets.h"
#include "runtime/runtime.h"

namespace commands {

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(CommandOptions)
};

} // namespace

void AddDataOptions(QCommandLineParser& parser) {
    app::AddDataDirOptions(parser);
    AddJournalOption(parser);
}

void AddJournalOption(QCommandLineParser& parser) {
    parser.addOption(QCommandLineOption(
        QStringLiteral("journal"),
        Text::tr("Deník včelstev: soubor SQLite (výchozí journal.sqlite v datové složce), adresa "
                 "postgresql:// nebo „off“ (bez deníku)."),
        QStringLiteral("URL")));
}

void EnterDataDir(const QCommandLineParser& parser) {
    QString error;
    if (!app::EnterChosenDataDir(parser, &error)) throw rt::Error(error.toStdString());
}

std::string JournalOption(const QCommandLineParser& parser) {
    if (!parser.isSet(QStringLiteral("journal"))) return {};
    const QString value = parser.value(QStringLiteral("journal"));
    const std::string text = value.toStdString();
    // A file named relative to where the program was started, as a WAV file is.
    // A URL stays as written, whatever its scheme: Open names one it does not
    // know without its password, never as a file.
    if (text.empty() || text == "off" || journal::HasUrlScheme(text) || text.rfind("file:", 0) == 0)
        return text;
    return QFileInfo(value).absoluteFilePath().toStdString();
}

std::string JournalLocation(const std::string& option) {
    return option.empty() ? journal::DefaultLocation(rt::CurrentDir()) : option;
}

std::string PortSource(const QCommandLineParser& parser, int port) {
    const QString option = port == 1 ? QStringLiteral("com1") : QStringLiteral("com2");
    if (parser.isSet(option)) return parser.value(option).toStdString();
    return port == 1 ? "hive" : "none";
}

} // namespace commands
