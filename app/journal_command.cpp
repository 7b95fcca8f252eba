// `hive-analyzer journal`: the journal window on its own, without the analyser.
#include "app/journal_command.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <optional>
#include <string>

#include "app/language.h"
#include "commands/options.h"
#include "journalwindow/journal_window.h"
#include "runtime/runtime.h"

namespace app {

namespace {

// Gives the free functions here a tr() in the translation context "JournalCommand"; they have no
// QObject class of their own to take one from.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(JournalCommand)
};

// The texts are translated as the options are added, so InstallLanguage has to come before this,
// as both paths of RunJournalWindow have it.
void Describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        Text::tr("Ukáže deník včelstev: tepelné mapy zvuku včelstev v čase, spektra a trendy; "
                 "sleduje deník, jak roste."));
    AddHelpOption(parser);
    parser.addPositionalArgument(QStringLiteral("journal"), Text::tr("Příkaz."));
    parser.addOption(QCommandLineOption(
        QStringLiteral("colony"), Text::tr("Nejprve ukázat včelstvo N."), QStringLiteral("N")));
    commands::AddDataOptions(parser);
    AddLanguageOption(parser);
}

// Writes to stderr in the locale's encoding and returns 1, so a caller can pass the result
// straight on as the exit status.
int Fail(const QString& message) {
    std::fprintf(stderr, "hive-analyzer journal: %s\n", message.toLocal8Bit().constData());
    return 1;
}

// Reads the options (ending the program for --help or a wrong one), enters
// the data folder; the journal's location and the colony to show, or an
// exit status.
std::optional<int> Configure(const QCoreApplication& app, std::string* location, QString* colony) {
    QCommandLineParser parser;
    Describe(parser);
    parser.process(app);
    // showHelp ends the process with status 0, so nothing below is checked or entered when help is
    // asked for.
    if (parser.isSet(QStringLiteral("help"))) parser.showHelp(0);
    if (QString error; !CheckLanguageOption(parser, &error))
        return Fail(error + Text::tr(" (viz --help)"));
    // The command's own name counts as one positional argument. `journal foo` gives two, and
    // value(1) puts "foo" in the message.
    if (parser.positionalArguments().size() != 1)
        return Fail(Text::tr("neočekávaný argument „%1“ (viz --help)")
                        .arg(parser.positionalArguments().value(1)));
    try {
        const std::string option = commands::JournalOption(parser); // before entering DIR
        commands::EnterDataDir(parser);
        *location = commands::JournalLocation(option);
    } catch (const rt::Error& e) {
        // Catches a failure of any of the three calls above, so an rt::Error becomes a message and
        // status 1 here instead of leaving the command.
        return Fail(QString::fromStdString(e.what()));
    }
    if (*location == "off") return Fail(Text::tr("není žádný deník k zobrazení (--journal off)"));
    *colony = parser.value(QStringLiteral("colony"));
    // No value means carry on; any value, even 0, would be an exit status to end with.
    return std::nullopt;
}

// Qt's own options (-platform, -style, ...) start with one dash; only
// QApplication takes them out before the options are read.
bool MayHoldToolkitOptions(const QStringList& arguments) {
    // Starts at 1 to pass over the program's name. "-platform" answers true, while "--colony" (two
    // dashes) and "-h" (two characters) do not, so plain help still takes the path without a
    // display.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QStringLiteral("--")) break;
        if (a.size() > 2 && a[0] == u'-' && a[1] != u'-') return true;
    }
    return false;
}

} // namespace

// Configure runs once, on one of two paths: before the display is needed when no argument looks
// like the toolkit's, otherwise after QApplication has removed those it knows. Either way it fills
// location and colony before the window is made.
int RunJournalWindow(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const Language language = LanguageFromArguments(arguments);
    std::string location;
    QString colony;
    const bool early = !MayHoldToolkitOptions(arguments);
    // The block ends the console application before QApplication is built, since Qt allows one
    // application object at a time.
    if (early) {
        // --help and wrong options need no display.
        QCoreApplication console(argc, argv);
        InstallLanguage(language);
        if (const auto status = Configure(console, &location, &colony)) return *status;
    }
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Checked before QApplication is built, because Qt aborts the process when it cannot load a
    // platform plugin. A platform named in QT_QPA_PLATFORM or by -platform may need no display, so
    // either one skips the check.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !arguments.contains(QStringLiteral("-platform")))
        return Fail(Text::tr("není k dispozici displej (není nastaveno DISPLAY ani "
                             "WAYLAND_DISPLAY); bez něj vypíše deník jako CSV příkaz "
                             "`hive-analyzer export`"));
#endif
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("hive-analyzer"));
    // Installed again because translators belong to the application object, and the console one is
    // gone by now.
    InstallLanguage(language);
    InstallLookAndFeel();
    if (!early)
        if (const auto status = Configure(application, &location, &colony)) return *status;
    // Declared after the application, so the window is destroyed first, while Qt is still running.
    journalwindow::JournalWindow window(location, colony);
    window.show();
    return application.exec();
}

} // namespace app
