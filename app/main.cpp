// Program entry: the command line (what hangs on COM1 and COM2), the
// application object, the analyser window, the event loop.
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLocale>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <new>

#include "acquisition/portinc.h"
#include "analyzer/form1.h"
#include "app/port_options.h"
#include "runtime/runtime.h"

namespace {

void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("Acoustic spectrum analyser for beehives. Without hardware it listens to "
                       "a simulated hive on COM1."));
    parser.addHelpOption();
    parser.addVersionOption();
    app::AddLineOptions(parser);
}

// Hangs on COM1 and COM2 what the command line names; false (after saying why
// on stderr) when that cannot be done.
bool installEndpoints(const QCommandLineParser& parser) {
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "hive-analyzer: unexpected argument \"%s\" (see --help)\n",
                     parser.positionalArguments().first().toLocal8Bit().constData());
        return false;
    }
    try {
        app::InstallEndpoints(parser);
    } catch (const rt::Error& e) {
        std::fprintf(stderr, "hive-analyzer: %s\n", e.what());
        return false;
    }
    return true;
}

int run(int argc, char** argv) {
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
    if (early.parse(arguments)) {
        if (early.isSet(QStringLiteral("help")) || early.isSet(QStringLiteral("help-all")) ||
            early.isSet(QStringLiteral("version"))) {
            QCoreApplication console(argc, argv);
            early.process(console); // prints and ends the program
        }
        if (early.isSet(QStringLiteral("list-audio"))) {
            QCoreApplication console(argc, argv);
            app::ListAudioInputs(early);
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

    // No application display name: the window system would append it to every
    // caption, and a curve window's caption is the picture's path alone.
    QApplication app(argc, argv);
    if (!installed) {
        QCommandLineParser parser;
        describe(parser);
        parser.process(app); // an unknown option ends the program here
        if (app::ListAudioInputs(parser)) return 0;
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
    form.show();
    const int status = app.exec();
    // A sound input's thread ends while Qt Multimedia is still there.
    PORTINC::ResetLines();
    return status;
}

} // namespace

// Whatever escapes (no memory for a recording, say) is told before the end.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "hive-analyzer: out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hive-analyzer: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "hive-analyzer: unexpected error\n");
    }
    return 1;
}
