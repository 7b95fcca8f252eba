// Program entry: the command line (what hangs on COM1 and COM2), the
// application object, the analyser window, the event loop.
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEvent>
#include <QLocale>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <cstdio>

#include "acquisition/endpoints.h"
#include "acquisition/portinc.h"
#include "analyzer/form1.h"
#include "runtime/runtime.h"

namespace {

void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("Acoustic spectrum analyser for beehives. Without hardware it listens to "
                       "a simulated hive on COM1."));
    parser.addHelpOption();
    parser.addVersionOption();
    acquisition::AddLineOptions(parser);
    // For start-up timing (benchmarks/startup_bench): says "painted" on stdout
    // once the window has been painted, and ends.
    QCommandLineOption painted(QStringLiteral("quit-after-first-paint"),
                               QStringLiteral("Quit once the window has been painted."));
    painted.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(painted);
}

// Ends the program once `window` has been painted (and so pushed to the screen).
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

// Hangs on COM1 and COM2 what the command line names; false (after saying why
// on stderr) when that cannot be done.
bool installEndpoints(const QCommandLineParser& parser) {
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "hive-analyzer: unexpected argument \"%s\" (see --help)\n",
                     parser.positionalArguments().first().toLocal8Bit().constData());
        return false;
    }
    try {
        acquisition::InstallEndpoints(parser);
    } catch (const rt::Error& e) {
        std::fprintf(stderr, "hive-analyzer: %s\n", e.what());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("hive-analyzer"));
    QCoreApplication::setApplicationVersion(QStringLiteral(HIVE_ANALYZER_VERSION));

    // The command line is read before the window system is reached, so that
    // --help, --version and a file that cannot be played need no display.
    // Only when it carries options of Qt's own (-platform, -style, ...) is it
    // read again after QApplication has taken those out.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser early;
    describe(early);
    bool installed = false;
    const bool quitAfterPaint = arguments.contains(QStringLiteral("--quit-after-first-paint"));
    if (early.parse(arguments)) {
        if (early.isSet(QStringLiteral("help")) || early.isSet(QStringLiteral("help-all")) ||
            early.isSet(QStringLiteral("version"))) {
            QCoreApplication console(argc, argv);
            early.process(console); // prints and ends the program
        }
        if (early.isSet(QStringLiteral("list-audio"))) {
            QCoreApplication console(argc, argv);
            acquisition::ListAudioInputs(early);
            return 0;
        }
        if (!installEndpoints(early)) return 1;
        installed = true;
    }

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Without a display Qt would abort with a terse message; say what to do.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !arguments.contains(QStringLiteral("-platform"))) {
        std::fprintf(
            stderr, "hive-analyzer: there is no display (neither DISPLAY nor WAYLAND_DISPLAY is "
                    "set).\nIt is a desktop program; without a graphical session run it in a "
                    "virtual X server:\n    xvfb-run -s \"-screen 0 1024x768x24\" hive-analyzer\n");
        return 1;
    }
#endif
    // The window is laid out in screen pixels and is not scaled with the
    // screen's resolution.
    if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING"))
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");

    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Spektrální analyzér"));
    if (!installed) {
        QCommandLineParser parser;
        describe(parser);
        parser.process(app); // an unknown option ends the program here
        if (acquisition::ListAudioInputs(parser)) return 0;
        if (!installEndpoints(parser)) return 1;
    }
    // A real port that does not open is told once per device, after the handler
    // that opened it has finished, so no box interrupts a line sequence.
    PORTINC::SetFailureReporter([](const std::string& message) {
        const QString text = QString::fromStdString(message);
        QTimer::singleShot(0, qApp, [text] {
            QMessageBox::warning(nullptr, QStringLiteral("Serial port"), text);
        });
    });

    const QString point = QLocale::system().decimalPoint();
    rt::SetDecimalSeparator(point.size() == 1 && point[0].unicode() < 128
                                ? static_cast<char>(point[0].unicode())
                                : '.');
    p1::TForm1 form;
    QuitAfterFirstPaint quitter;
    if (quitAfterPaint) form.installEventFilter(&quitter);
    form.show();
    const int status = app.exec();
    // A sound input's thread ends while Qt Multimedia is still there.
    PORTINC::ResetLines();
    return status;
}
