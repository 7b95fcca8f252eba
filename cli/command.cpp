/*
 * Takes a command line from raw arguments to the point where a command's own work can begin. Start
 * installs the language, has the command made, lets Build fill the parser and hands the parsed
 * result to Configure, which checks it, sets up ports, folder and journal, and fills the shared
 * Started. An Outcome with a value ends the program with that status at whichever step returns it;
 * nullopt lets the next step run. RunWindow takes the same steps under a console application
 * first, and goes through Start under QApplication only if that first parse failed. Messages to
 * standard error, progress lines apart, leave through Tell.
 */
#include "cli/command.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>

#include <unistd.h>

#include <cstdio>

#include "cli/data_dir.h"
#include "cli/options.h"
#include "cli/port_options.h"
#include "journal/journal.h"
#include "runtime/runtime.h"

namespace cli {

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(Command)
};

// Qt's own options (-platform, -style, ...) begin with a single dash; only
// QApplication can take them out before our parser reads the rest.
bool MayHoldToolkitOptions(const QStringList& arguments) {
    // Index 0 is the program itself. After "--" everything is positional, so a file named
    // "-platform" there does not count.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QStringLiteral("--")) break;
        // More than two characters are needed, so "-h" is left to our parser while "-style"
        // counts. A true result is only a possibility: a mistyped "-colony" passes too and is
        // refused on the second parse.
        if (a.size() > 2 && a[0] == u'-' && a[1] != u'-') return true;
    }
    return false;
}

// Looks only at the environment and the arguments and opens no connection, so a DISPLAY that names
// a dead server still passes.
bool HasDisplay(const QStringList& arguments) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
           arguments.contains(QStringLiteral("-platform"));
#else
    (void)arguments;
    return true;
#endif
}

// The arguments the parser reads: the command's name after the program's
// is no argument of the command.
QStringList OwnArguments(const Command& command, const QStringList& arguments) {
    QStringList own = arguments;
    // Taken out by position, whatever the word is: "hive-analyzer monitor --com1 none" becomes
    // "hive-analyzer --com1 none". Left in, it would be refused as a stray argument.
    if (!command.name.isEmpty() && own.size() > 1) own.removeAt(1);
    return own;
}

void Build(const Command& command, QCommandLineParser& parser) {
    parser.setApplicationDescription(command.description);
    // Our own help option: Qt's Czech has no text for its own.
    AddHelpOption(parser);
    if (command.version) parser.addVersionOption();
    if (command.options) command.options(parser);
    // The help lists options in the order they are added. Whatever is added under a condition here
    // has to be asked for under the same condition in Configure.
    AddDataDirOptions(parser, command.folder);
    AddJournalOption(parser);
    if (command.ports) AddLineOptions(parser);
    AddLanguageOption(parser);
}

// Qt's help with the command's own usage line ("hive-analyzer monitor
// [volby]"), in Qt's words for "Usage" and "[options]".
void ShowHelp(const Command& command, const QCommandLineParser& parser) {
    QString text = parser.helpText();
    QString usage = QStringLiteral("hive-analyzer");
    if (!command.name.isEmpty()) usage += u' ' + command.name;
    usage += u' ' + QCoreApplication::translate("QCommandLineParser", "[options]");
    if (!command.arguments.isEmpty()) usage += u' ' + command.arguments;
    // Only the first line, Qt's usage line, is exchanged; the description and the option list
    // below it stay as Qt made them.
    text.replace(0, text.indexOf(u'\n'),
                 QCoreApplication::translate("QCommandLineParser", "Usage: %1").arg(usage));
    if (!command.epilogue.isEmpty()) text += u'\n' + command.epilogue + u'\n';
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

// nastav.cfg's reals are read with the locale's decimal point, as the window does.
void UseLocaleDecimalPoint() {
    const QString point = QLocale::system().decimalPoint();
    // The separator is a single char, so only one ASCII character fits: a Czech "," is taken,
    // while a longer or non-ASCII sign such as U+066B falls back to ".".
    rt::SetDecimalSeparator(point.size() == 1 && point[0].unicode() < 128
                                ? static_cast<char>(point[0].unicode())
                                : '.');
}

// The order matters: help and version answer before anything is checked, and checks that can
// refuse the command line come before ports are installed or a folder is made.
Outcome Configure(const Command& command, const QCommandLineParser& parser, Started* started) {
    if (parser.isSet(QStringLiteral("help"))) {
        ShowHelp(command, parser);
        return 0;
    }
    // command.version is tested first because Qt warns when asked about an option that was never
    // added.
    if (command.version && parser.isSet(QStringLiteral("version"))) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    }
    if (QString error; !CheckLanguageOption(parser, &error)) return Usage(command, error);
    if (command.arguments.isEmpty() && !parser.positionalArguments().isEmpty())
        return Usage(
            command,
            Text::tr("neočekávaný argument „%1“").arg(parser.positionalArguments().first()));
    // The condition asks whether there is a value, not whether it is non-zero, so a check
    // returning 0 ends the program as well.
    if (command.check)
        if (const Outcome status = command.check(command, parser)) return status;
    try {
        // The ports and the journal first, so a WAV file or a journal file is
        // found from where the program was started.
        if (command.ports) {
            // A negative result means that no listing was asked for; zero or more is the exit
            // status after one.
            if (const int listed = ListAudioInputs(parser); listed >= 0) return listed;
            InstallEndpoints(parser);
        }
        started->journalOption = JournalOption(parser);
    } catch (const rt::Error& e) {
        return Fail(command, QString::fromStdString(e.what()));
    }
    const QString dir = ChosenDataDir(parser);
    if (command.folder == DataDirUse::Enter) {
        if (QString error; !dir.isEmpty() && !EnterDataDir(dir, &error))
            return Fail(command, error);
    }
    // Once the folder has been entered, the current directory is that folder; resolving a relative
    // "data" again would give data/data. A command that only locates it stays where it is, so
    // there the path is made absolute instead.
    started->journal = started->journalOption;
    if (started->journal.empty())
        started->journal =
            journal::DefaultLocation(dir.isEmpty() || command.folder == DataDirUse::Enter
                                         ? rt::CurrentDir()
                                         : QFileInfo(dir).absoluteFilePath().toStdString());
    if (!command.noJournal.isEmpty() && started->journal == "off")
        return Fail(command, command.noJournal);
    UseLocaleDecimalPoint();
    return std::nullopt;
}

} // namespace

void Tell(const QString& command, const std::string& message) {
    const QByteArray name = command.toLocal8Bit();
    std::fprintf(stderr, "hive-analyzer%s%s: %s\n", name.isEmpty() ? "" : " ", name.constData(),
                 message.c_str());
    std::fflush(stderr);
}

namespace {

bool ProgressShown() {
    // Asked once and kept, so redirecting standard error later in the run changes nothing.
    static const bool terminal = ::isatty(2) != 0;
    return terminal;
}

} // namespace

void Progress(const QString& line) {
    if (!ProgressShown()) return;
    // The carriage return without a newline keeps the cursor on the same line for the next call to
    // write over.
    std::fprintf(stderr, "\r%s", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

void EndProgress() {
    if (!ProgressShown()) return;
    // Back to the first column, then the terminal's erase to the end of the line, so that the next
    // message starts on an empty one.
    std::fprintf(stderr, "\r\033[K");
}

void Tell(const QString& command, const QString& message) {
    Tell(command, message.toLocal8Bit().toStdString());
}

int Usage(const Command& command, const QString& message) {
    Tell(command.name, message + Text::tr(" (viz --help)"));
    return command.usageStatus;
}

int Fail(const Command& command, const QString& message) {
    Tell(command.name, message);
    return 1;
}

QStringList Arguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

Outcome Start(Command (*make)(), const QStringList& arguments, QCommandLineParser& parser,
              Started* started) {
    InstallLanguage(LanguageFromArguments(arguments));
    started->command = make();
    // A reference into *started, so the caller's Started has to outlive the parsing and the
    // command must not be replaced meanwhile.
    const Command& command = started->command;
    Build(command, parser);
    if (!parser.parse(OwnArguments(command, arguments))) return Usage(command, parser.errorText());
    return Configure(command, parser, started);
}

int RunWindow(Command (*make)(), int argc, char** argv, const std::function<void()>& beforeWindow,
              const std::function<int(const QCommandLineParser&, const Started&)>& window) {
    QCoreApplication::setApplicationName(QStringLiteral("hive-analyzer"));
    // Copied before any application object exists, since Qt may remove its own options from argc
    // and argv.
    const QStringList arguments = Arguments(argc, argv);
    const Language language = LanguageFromArguments(arguments);
    Started started;
    bool configured = false;
    QCommandLineParser early; // read without the application object it was read under
    {
        // Only one application object may exist at a time; the block's end destroys this one
        // before QApplication is made.
        QCoreApplication console(argc, argv);
        InstallLanguage(language);
        started.command = make();
        const Command& command = started.command;
        Build(command, early);
        if (early.parse(OwnArguments(command, arguments))) {
            if (const Outcome status = Configure(command, early, &started)) return *status;
            // Ports, folder and journal are now settled and must not be set up twice: entering a
            // relative folder again would nest it.
            configured = true;
        } else if (!MayHoldToolkitOptions(arguments)) {
            return Usage(command, early.errorText());
        }
        // Without a display Qt would abort with a terse message; say what to do.
        if (command.display && !HasDisplay(arguments)) return Fail(command, command.noDisplay);
    }
    // When the first parse failed, Configure has not run yet, so this callback cannot count on
    // installed ports or an entered folder.
    if (beforeWindow) beforeWindow();
    QApplication application(argc, argv);
    InstallLanguage(language);
    InstallLookAndFeel();
    if (configured) return window(early, started);
    QCommandLineParser parser;
    // QApplication's own list is read here, not the raw copy, because "-platform offscreen" is
    // already gone from it.
    if (const Outcome status = Start(make, QApplication::arguments(), parser, &started))
        return *status;
    return window(parser, started);
}

} // namespace cli
