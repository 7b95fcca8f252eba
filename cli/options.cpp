#include "cli/options.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <utility>

#include "cli/command.h"
#include "journal/journal.h"
#include "journal/url_secrets.h"

namespace cli {

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(CommandOptions)
};

const QString kColony = QStringLiteral("colony");
constexpr std::int64_t kDayMs = 86'400'000;

// A date alone as --to means the whole of that day.
std::optional<std::int64_t> Bound(const std::string& text, bool upper) {
    const auto t = journal::ParseTime(text);
    if (t && upper && text.size() == 10) return *t + kDayMs;
    return t;
}

} // namespace

void AddJournalOption(QCommandLineParser& parser) {
    parser.addOption(QCommandLineOption(
        QStringLiteral("journal"),
        Text::tr("Deník včelstev: soubor SQLite (výchozí journal.sqlite v datové složce), adresa "
                 "postgresql:// nebo „off“ (bez deníku)."),
        QStringLiteral("URL")));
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

void AddColonyOption(QCommandLineParser& parser, const QString& description) {
    parser.addOption(QCommandLineOption(kColony, description, QStringLiteral("N")));
}

std::optional<std::vector<std::string>> Colonies(const QCommandLineParser& parser,
                                                 ColonyChoice choice, QString* error) {
    // The colony files are 1.dat to 200.dat; "07", "0" or "7x" is a typing
    // error, never a colony the window recorded. A journal's colony may also
    // have a name (the window's "Včelstvo" takes one), which a filter finds.
    static const QRegularExpression number(QStringLiteral("^[1-9][0-9]{0,2}$"));
    const QStringList values = parser.values(kColony);
    if (choice == ColonyChoice::One && values.size() > 1) {
        *error = Text::tr("volba --colony je zadána vícekrát");
        return std::nullopt;
    }
    std::vector<std::string> colonies;
    for (const QString& v : values) {
        const bool name = choice == ColonyChoice::Filter && !v.isEmpty() && !v[0].isDigit();
        if (!name && (!number.match(v).hasMatch() || v.toInt() > 200)) {
            *error = Text::tr("--colony: „%1“ není včelstvo 1 až 200").arg(v);
            return std::nullopt;
        }
        colonies.push_back(v.toStdString());
    }
    return colonies;
}

std::optional<Selection> ColoniesAndPeriod(const Command& command, const QCommandLineParser& parser,
                                           int* status) {
    Selection selection;
    QString error;
    const auto colonies = Colonies(parser, ColonyChoice::Filter, &error);
    if (!colonies) {
        *status = Usage(command, error);
        return std::nullopt;
    }
    selection.colonies = *colonies;
    for (const auto& [option, upper] :
         {std::pair{QStringLiteral("from"), false}, std::pair{QStringLiteral("to"), true}}) {
        if (!parser.isSet(option)) continue;
        const auto bound = Bound(parser.value(option).toStdString(), upper);
        if (!bound) {
            *status = Fail(command, Text::tr("--%1: „%2“ není datum (RRRR-MM-DD nebo "
                                             "RRRR-MM-DDTHH:MM)")
                                        .arg(option, parser.value(option)));
            return std::nullopt;
        }
        (upper ? selection.toMs : selection.fromMs) = bound;
    }
    return selection;
}

std::string PortSource(const QCommandLineParser& parser, int port) {
    const QString option = port == 1 ? QStringLiteral("com1") : QStringLiteral("com2");
    if (parser.isSet(option)) return parser.value(option).toStdString();
    return port == 1 ? "hive" : "none";
}

} // namespace cli
