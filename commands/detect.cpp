// `hive-analyzer detect`: the colonies' slow events decided anew over the
// journal's whole history, with the bands the journal keeps now.
#include <QCoreApplication>

#include <cstdio>

#include "app/language.h"
#include "commands/detection.h"
#include "commands/options.h"
#include "journal/journal.h"
#include "journaltext/journal_text.h"
#include "runtime/runtime.h"

namespace commands {

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(Detect)
};

int Fail(const QString& message, int status = 1) {
    std::fprintf(stderr, "hive-analyzer detect: %s\n", message.toLocal8Bit().constData());
    return status;
}

} // namespace

int RunDetect(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    app::InstallLanguage(app::LanguageFromArguments(QCoreApplication::arguments()));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        Text::tr("Znovu určí pomalé události včelstev (příprava rojení, ztráta matky, ticho, "
                 "vyrušení) z celé historie deníku s pásmy, která deník teď má, a nahradí jimi "
                 "dřívější. Troubení, kvákání a klepání nalezené importem zvuku zůstávají."));
    app::AddHelpOption(parser);
    parser.addPositionalArgument(QStringLiteral("detect"), Text::tr("Příkaz."));
    parser.addOption(QCommandLineOption(QStringLiteral("colony"),
                                        Text::tr("Jen včelstvo N (lze zadat vícekrát)."),
                                        QStringLiteral("N")));
    AddDataOptions(parser);
    app::AddLanguageOption(parser);
    parser.process(app);
    if (parser.isSet(QStringLiteral("help"))) parser.showHelp(0);
    QString languageError;
    if (!app::CheckLanguageOption(parser, &languageError))
        return Fail(languageError + Text::tr(" (viz --help)"), 2);
    if (parser.positionalArguments().size() != 1)
        return Fail(Text::tr("neočekávaný argument „%1“ (viz --help)")
                        .arg(parser.positionalArguments().value(1)),
                    2);
    std::vector<std::string> colonies;
    for (const QString& c : parser.values(QStringLiteral("colony")))
        colonies.push_back(c.toStdString());
    try {
        const std::string option = JournalOption(parser);
        EnterDataDir(parser);
        const std::string location = JournalLocation(option);
        if (location == "off") return Fail(Text::tr("není žádný deník (--journal off)"), 2);
        auto journal = journal::Journal::Open(location);
        const Detection d = DetectSlowEvents(*journal, colonies);
        std::printf("%s\n", Text::tr("včelstev: %1, záznamů: %2, pomalých událostí: %3")
                                .arg(d.colonies)
                                .arg(d.entries)
                                .arg(d.events)
                                .toLocal8Bit()
                                .constData());
    } catch (const std::exception& e) {
        return Fail(journaltext::ErrorText(e));
    }
    return 0;
}

} // namespace commands
