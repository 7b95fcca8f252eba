// `hive-analyzer journal`: the journal window on its own, without the analyser.
#include "app/journal_command.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

#include "app/language.h"
#include "commands/options.h"
#include "journalwindow/journal_window.h"
#include "runtime/runtime.h"

namespace app {

int RunJournalWindow(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const Language language = LanguageFromArguments(arguments);
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !arguments.contains(QStringLiteral("-platform"))) {
        std::fprintf(stderr, "hive-analyzer journal: there is no display (neither DISPLAY nor "
                             "WAYLAND_DISPLAY is set); `hive-analyzer export` writes the journal "
                             "as CSV without one\n");
        return 1;
    }
#endif
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("hive-analyzer"));
    InstallLanguage(language);
    InstallLookAndFeel();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Shows the colony journal: heat maps of the colonies' sound over time, spectra and "
        "trends; follows the journal as it grows."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("journal"), QStringLiteral("The command."));
    parser.addOption(QCommandLineOption(
        QStringLiteral("colony"), QStringLiteral("Show colony N first."), QStringLiteral("N")));
    commands::AddDataOptions(parser);
    AddLanguageOption(parser);
    parser.process(application);
    if (QString error; !CheckLanguageOption(parser, &error)) {
        std::fprintf(stderr, "hive-analyzer journal: %s\n", qPrintable(error));
        return 1;
    }
    if (parser.positionalArguments().size() != 1) {
        std::fprintf(stderr, "hive-analyzer journal: unexpected argument \"%s\" (see --help)\n",
                     qPrintable(parser.positionalArguments().value(1)));
        return 1;
    }
    std::string location;
    try {
        commands::EnterDataDir(parser);
        location = commands::JournalLocation(parser);
    } catch (const rt::Error& e) {
        std::fprintf(stderr, "hive-analyzer journal: %s\n", e.what());
        return 1;
    }
    if (location == "off") {
        std::fprintf(stderr,
                     "hive-analyzer journal: there is no journal to show (--journal off)\n");
        return 1;
    }
    journalwindow::JournalWindow window(location, parser.value(QStringLiteral("colony")));
    window.show();
    return application.exec();
}

} // namespace app
