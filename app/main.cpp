// Program entry: the command line (what hangs on COM1 and COM2, the data
// folder, the language), the application object, the analyser window, the
// event loop.
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEvent>
#include <QLocale>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "acquisition/portinc.h"
#include "analyzer/form1.h"
#include "analyzer/window_journal.h"
#include "app/data_dir.h"
#include "app/font_warm_up.h"
#include "app/journal_command.h"
#include "app/language.h"
#include "app/port_options.h"
#include "app/qt_messages.h"
#include "commands/options.h"
#include "runtime/runtime.h"

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(Main)
};

void say(const QString& message) {
    std::fprintf(stderr, "hive-analyzer: %s\n", message.toLocal8Bit().constData());
}

void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        Text::tr("Akustický spektrální analyzér pro včelí úly. Bez hardwaru poslouchá simulovaný "
                 "úl na COM1.\n\nNastavení (nastav.cfg) a křivky včelstev (1.dat až 200.dat) "
                 "jsou ve složce, ze které byl program spuštěn, nebo ve složce dané volbou "
                 "--data-dir. Nabídka plochy program spouští s volbou --user-data, tedy s "
                 "datovou složkou uživatele %1.")
            .arg(app::UserDataDir()));
    // Our own help option: Qt's Czech has no text for its own.
    parser.addOption(
        QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                           Text::tr("Vypsat tuto nápovědu k volbám příkazového řádku a skončit.")));
    parser.addVersionOption();
    app::AddLineOptions(parser);
    app::AddDataDirOptions(parser);
    commands::AddJournalOption(parser);
    app::AddLanguageOption(parser);
    // Only for the start-up benchmark (benchmarks/startup_bench), hidden from
    // --help: says "painted" on stdout once the window has been painted, and ends.
    QCommandLineOption painted(QStringLiteral("quit-after-first-paint"),
                               QStringLiteral("Quit once the window has been painted."));
    painted.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(painted);
}

// Ends the program once the window it watches has been painted (and so
// pushed to the screen).
class QuitAfterFirstPaint : public QObject {
  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && !done_) {
            done_ = true;
            QTimer::singleShot(0, qApp, [] {
                std::fputs("painted\n", stdout);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

  private:
    bool done_ = false;
};

// Hangs on COM1 and COM2 what the command line names and enters the data
// folder; false (after saying why on stderr) when that cannot be done. The
// ports come first, so that a WAV file is found from where the program was
// started.
// What the window's journal is told once the window is there.
struct JournalChoice {
    std::string location, com1, com2;
};

bool configure(const QCommandLineParser& parser, JournalChoice& journal) {
    QString error;
    if (!parser.positionalArguments().isEmpty()) {
        say(Text::tr("neočekávaný argument „%1“ (viz --help)")
                .arg(parser.positionalArguments().first()));
        return false;
    }
    if (!app::CheckLanguageOption(parser, &error)) {
        say(error + Text::tr(" (viz --help)"));
        return false;
    }
    try {
        app::InstallEndpoints(parser);
        journal.location = commands::JournalOption(parser);
        journal.com1 = commands::PortSource(parser, 1);
        journal.com2 = commands::PortSource(parser, 2);
    } catch (const rt::Error& e) {
        say(QString::fromStdString(e.what()));
        return false;
    }
    if (!app::EnterChosenDataDir(parser, &error)) {
        say(error);
        return false;
    }
    return true;
}

// Qt's own options (-platform, -style, ...) begin with a single dash; only
// QApplication can take them out before our parser reads the rest.
bool mayHoldToolkitOptions(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QStringLiteral("--")) break;
        if (a.size() > 2 && a[0] == u'-' && a[1] != u'-') return true;
    }
    return false;
}

int run(int argc, char** argv) {
    // Commands beside the window: `hive-analyzer monitor ...`, `hive-analyzer export ...`,
    // `hive-analyzer events ...`, `hive-analyzer journal ...`.
    if (argc >= 2 && std::string(argv[1]) == "monitor") return commands::RunMonitor(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "export") return commands::RunExport(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "events") return commands::RunEvents(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "journal") return app::RunJournalWindow(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("hive-analyzer"));
    QCoreApplication::setApplicationVersion(QStringLiteral(HIVE_ANALYZER_VERSION));

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const app::Language language = app::LanguageFromArguments(arguments);

    // The command line is read before the window system is reached, so that
    // --help, --version, a wrong option and a file that cannot be played need
    // no display. Only when it may carry options of Qt's own is it read again
    // after QApplication has taken those out.
    bool configured = false;
    JournalChoice journal;
    {
        QCoreApplication console(argc, argv);
        app::InstallLanguage(language);
        QCommandLineParser early;
        describe(early);
        if (early.parse(arguments)) {
            if (early.isSet(QStringLiteral("help"))) early.showHelp(0); // prints and ends
            if (early.isSet(QStringLiteral("version"))) early.showVersion();
            if (const int listed = app::ListAudioInputs(early); listed >= 0) return listed;
            if (!configure(early, journal)) return 1;
            configured = true;
        } else if (!mayHoldToolkitOptions(arguments)) {
            say(early.errorText() + Text::tr(" (viz --help)"));
            return 1;
        }
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
        // Without a display Qt would abort with a terse message; say what to do.
        if (qEnvironmentVariableIsEmpty("DISPLAY") &&
            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
            qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
            !arguments.contains(QStringLiteral("-platform"))) {
            say(Text::tr("není k dispozici displej (není nastaveno DISPLAY ani WAYLAND_DISPLAY).\n"
                         "Je to program pro grafické prostředí; bez něj ho spusťte ve virtuálním "
                         "X serveru:\n    xvfb-run -s \"-screen 0 1024x768x24\" hive-analyzer"));
            return 1;
        }
#endif
    }
    // The window is laid out in screen pixels and is not scaled with the
    // screen's resolution.
    if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING"))
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");

    // No application display name: the window system would append it to every
    // caption, and a curve window's caption is the picture's path alone.
    const auto fonts = app::WarmUpFonts();
    QApplication app(argc, argv);
    app::InstallLanguage(language);
    app::InstallLookAndFeel();
    if (!configured) {
        QCommandLineParser parser;
        describe(parser);
        if (!parser.parse(QApplication::arguments())) {
            say(parser.errorText() + Text::tr(" (viz --help)"));
            return 1;
        }
        if (parser.isSet(QStringLiteral("help"))) parser.showHelp(0);
        if (parser.isSet(QStringLiteral("version"))) parser.showVersion();
        if (const int listed = app::ListAudioInputs(parser); listed >= 0) return listed;
        if (!configure(parser, journal)) return 1;
    }
    // A real port that does not open is told once per device, after the handler
    // that opened it has finished, so no box interrupts a line sequence.
    // So is a journal that fails; the window then goes on without it.
    const auto tellJournal = [](const std::string& message) {
        const QString text = QString::fromStdString(message);
        QTimer::singleShot(
            0, qApp, [text] { QMessageBox::warning(nullptr, Text::tr("Deník včelstev"), text); });
    };
    acquisition::SetFailureReporter([](const std::string& message) {
        const QString text = QString::fromStdString(message);
        QTimer::singleShot(
            0, qApp, [text] { QMessageBox::warning(nullptr, Text::tr("Sériový port"), text); });
    });

    const QString point = QLocale::system().decimalPoint();
    rt::SetDecimalSeparator(point.size() == 1 && point[0].unicode() < 128
                                ? static_cast<char>(point[0].unicode())
                                : '.');
    p1::TForm1 form;
    form.Journal().SetLocation(journal.location);
    form.Journal().SetPortSources(journal.com1, journal.com2);
    form.Journal().SetFailureReporter(tellJournal);
    QuitAfterFirstPaint quitter;
    if (arguments.contains(QStringLiteral("--quit-after-first-paint")))
        form.installEventFilter(&quitter);
    form.show();
    const int status = app.exec();
    // What the journal's writer still holds is written now, within a bound:
    // a journal that hangs does not keep the ended program alive.
    if (const std::string lost = form.Journal().Finish(std::chrono::seconds(5)); !lost.empty())
        say(QString::fromStdString(lost));
    // A sound input's thread ends while Qt Multimedia is still there.
    acquisition::ResetLines();
    return status;
}

} // namespace

// Whatever escapes (no memory for a recording, say) is told before the end,
// when the application and its translations may be gone already.
int main(int argc, char** argv) {
    app::InstallQtMessageFilter();
    bool english = false;
    try {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        english = app::LanguageFromArguments(arguments) == app::Language::English;
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "hive-analyzer: %s\n",
                     english ? "out of memory" : "nedostatek paměti");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hive-analyzer: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "hive-analyzer: %s\n",
                     english ? "unexpected error" : "neočekávaná chyba");
    }
    return 1;
}
