// Program entry: the commands beside the window by name, else the analyser's
// window on the command line's ports, data folder and journal.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <exception>
#include <future>
#include <new>
#include <string>

#include "acquisition/portinc.h"
#include "analyzer/form1.h"
#include "analyzer/window_journal.h"
#include "app/font_warm_up.h"
#include "cli/command.h"
#include "cli/data_dir.h"
#include "cli/options.h"
#include "cli/qt_messages.h"
#include "commands/commands.h"
#include "ui/components.h"

namespace {

using cli::Command;

struct Text {
    Q_DECLARE_TR_FUNCTIONS(Main)
};

// The commands beside the window, as --help lists them.
struct Entry {
    const char* name;
    int (*run)(int, char**);
    const char* about; // translated in the context "Main"
};
const Entry kCommands[] = {
    {"monitor", commands::RunMonitor,
     QT_TRANSLATE_NOOP("Main", "nahrává včelstvo v pravidelné periodě do deníku, bez displeje")},
    {"export", commands::RunExport, QT_TRANSLATE_NOOP("Main", "vypíše záznamy deníku jako CSV")},
    {"events", commands::RunEvents, QT_TRANSLATE_NOOP("Main", "vypíše události včelstev z deníku")},
    {"import", commands::RunImport,
     QT_TRANSLATE_NOOP("Main", "zapíše nahrávky WAV do deníku včelstva")},
    {"detect", commands::RunDetect,
     QT_TRANSLATE_NOOP("Main", "znovu určí pomalé události včelstev z deníku")},
    {"journal", commands::RunJournal,
     QT_TRANSLATE_NOOP("Main", "ukáže deník včelstev v okně, bez analyzéru")},
};

QString CommandList() {
    QString text = Text::tr("Příkazy (hive-analyzer PŘÍKAZ --help popíše každý):");
    for (const Entry& e : kCommands)
        text += QStringLiteral("\n  %1  %2")
                    .arg(QString::fromLatin1(e.name).leftJustified(9),
                         QCoreApplication::translate("Main", e.about));
    return text;
}

Command Window() {
    Command c;
    c.description =
        Text::tr("Akustický spektrální analyzér pro včelí úly. Bez hardwaru poslouchá simulovaný "
                 "úl na COM1.\n\nNastavení (nastav.cfg) a křivky včelstev (1.dat až 200.dat) "
                 "jsou ve složce, ze které byl program spuštěn, nebo ve složce dané volbou "
                 "--data-dir. Nabídka plochy program spouští s volbou --user-data, tedy s "
                 "datovou složkou uživatele %1.")
            .arg(cli::UserDataDir());
    c.options = [](QCommandLineParser& parser) {
        // Only for the start-up benchmark (benchmarks/startup_bench), hidden from
        // --help: says "painted" on stdout once the window has been painted, and ends.
        QCommandLineOption painted(QStringLiteral("quit-after-first-paint"),
                                   QStringLiteral("Quit once the window has been painted."));
        painted.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(painted);
    };
    c.ports = true;
    c.version = true;
    c.display = true;
    c.noDisplay =
        Text::tr("není k dispozici displej (není nastaveno DISPLAY ani WAYLAND_DISPLAY).\n"
                 "Je to program pro grafické prostředí; bez něj ho spusťte ve virtuálním "
                 "X serveru:\n    xvfb-run -s \"-screen 0 1024x768x24\" hive-analyzer");
    c.epilogue = CommandList();
    return c;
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

// The analyser's window until it is closed. A real port that does not open
// is told once per device, after the handler that opened it has finished, so
// no box interrupts a line sequence; so is a journal that fails, and the
// window then goes on without it.
int ShowWindow(const QCommandLineParser& parser, const cli::Started& started) {
    const auto later = [](const QString& caption) {
        return [caption](const std::string& message) {
            const QString text = QString::fromStdString(message);
            QTimer::singleShot(
                0, qApp, [caption, text] { ui::ShowMessage(caption, text, ui::Box::Warning); });
        };
    };
    acquisition::SetFailureReporter(later(Text::tr("Sériový port")));
    p1::TForm1 form(later(Text::tr("Deník včelstev")));
    form.Journal().SetLocation(started.journalOption);
    form.Journal().SetPortSources(cli::PortSource(parser, 1), cli::PortSource(parser, 2));
    QuitAfterFirstPaint quitter;
    if (parser.isSet(QStringLiteral("quit-after-first-paint"))) form.installEventFilter(&quitter);
    form.show();
    const int status = QApplication::exec();
    // What the journal's writer still holds is written now, within a bound:
    // a journal that hangs does not keep the ended program alive.
    if (const std::string lost = form.Journal().Finish(std::chrono::seconds(5)); !lost.empty())
        cli::Tell(QString(), lost);
    // A sound input's thread ends while Qt Multimedia is still there.
    acquisition::ResetLines();
    return status;
}

int run(int argc, char** argv) {
    if (argc >= 2)
        for (const Entry& e : kCommands)
            if (std::string(argv[1]) == e.name) return e.run(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(HIVE_ANALYZER_VERSION));
    std::future<void> fonts;
    return cli::RunWindow(
        Window, argc, argv,
        [&fonts] {
            // The window is laid out in screen pixels and is not scaled with
            // the screen's resolution.
            if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING"))
                qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
            fonts = app::WarmUpFonts();
        },
        ShowWindow);
}

} // namespace

// Whatever escapes (no memory for a recording, say) is told before the end,
// when the application and its translations may be gone already.
int main(int argc, char** argv) {
    cli::InstallQtMessageFilter();
    bool english = false;
    try {
        english = cli::LanguageFromArguments(cli::Arguments(argc, argv)) == cli::Language::English;
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        cli::Tell(QString(), std::string(english ? "out of memory" : "nedostatek paměti"));
    } catch (const std::exception& e) {
        cli::Tell(QString(), std::string(e.what()));
    } catch (...) {
        cli::Tell(QString(), std::string(english ? "unexpected error" : "neočekávaná chyba"));
    }
    return 1;
}
