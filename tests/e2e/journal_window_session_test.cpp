// The journal window reached from the analyser in a real X server: a right
// click on the spectrum picture, "Deník včelstev…" from its menu, and Ctrl+J
// once it is closed again; the window shows the journal's heat map. "KONEC"
// with the journal window open ends the program.
//
//   journal_window_session_test <path to hive-analyzer>
//
// Set HIVE_SCREENSHOT to a .png path to keep a picture of the journal window.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <cstdio>

#include "journalwindow/tone_journal.h"
#include "session_support.h"
#include "xwd_image.h"

namespace {

void pause(int ms) {
    QThread::msleep(static_cast<unsigned long>(ms));
}

const QRect kSpectrum(8, 304, 505, 241); // the spectrum picture in the analyser's client area
const QPoint kQuit(528 + 64, 520 + 12);  // "KONEC"

class Display {
  public:
    ~Display() {
        for (QProcess* p : {&app_, &xvfb_})
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(3000)) p->kill();
                p->waitForFinished(1000);
            }
    }

    void start() { env_ = StartXvfb(xvfb_, QStringLiteral("1600x1000x24")); }

    void run(const QString& program, const QStringList& args) {
        app_.setProcessEnvironment(env_);
        app_.setProcessChannelMode(QProcess::ForwardedChannels);
        app_.start(program, args);
        if (!app_.waitForStarted(5000)) abortTest(QStringLiteral("hive-analyzer does not start"));
    }

    QString tool(const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(QStringLiteral("xdotool"), args);
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished();
            return {};
        }
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // The first visible window whose name matches, within the time given.
    QString find(const QString& name, int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            const QString ids = tool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                      QStringLiteral("--name"), name});
            if (!ids.isEmpty()) return ids.split(QLatin1Char('\n')).front().trimmed();
            pause(100);
        }
        return {};
    }

    QPoint origin(const QString& window) {
        const QString shell =
            tool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
        auto value = [&](const char* key) {
            const auto m =
                QRegularExpression(QString::fromLatin1(key) + QStringLiteral("=(-?\\d+)"))
                    .match(shell);
            return m.hasMatch() ? m.captured(1).toInt() : 0;
        };
        return QPoint(value("X"), value("Y"));
    }

    QImage screenshot(const QString& window) {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(QStringLiteral("xwd"), {QStringLiteral("-silent"), QStringLiteral("-id"), window});
        p.waitForFinished(10000);
        QString error;
        return ImageFromXwd(p.readAllStandardOutput(), &error);
    }

    QProcess& app() { return app_; }

  private:
    QProcessEnvironment env_;
    QProcess xvfb_;
    QProcess app_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 2) abortTest(QStringLiteral("usage: journal_window_session_test <hive-analyzer>"));
    journalwindow_test::ToneJournal journal; // journal.sqlite in a folder of its own
    const QString dir = journal.dir.path();

    Display d;
    d.start();
    d.run(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath(),
          {QStringLiteral("--data-dir"), dir});
    const QString main = d.find(QStringLiteral("analyz"), 15000);
    if (main.isEmpty()) abortTest(QStringLiteral("the analyser window does not appear"));
    pause(800);

    // A right click on the spectrum picture, the menu's entry by the keyboard.
    const QPoint at = d.origin(main) + kSpectrum.center();
    d.tool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
            QStringLiteral("click"), QStringLiteral("3")});
    pause(700);
    d.tool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
    QString window = d.find(QStringLiteral("Deník včelstev"), 10000);
    check(!window.isEmpty(), QStringLiteral("the context menu opens the journal window"));
    if (!window.isEmpty()) {
        pause(1000);
        const QImage shot = d.screenshot(window);
        // The heat map's hot rows: the thermal scale's top colours, many of them.
        int hot = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (c.red() > 230 && c.green() > 200 && c.blue() < 120) ++hot;
            }
        check(hot > 300,
              QStringLiteral("it draws the journal's heat map (%1 hot pixels)").arg(hot));
        if (const QByteArray keep = qgetenv("HIVE_SCREENSHOT"); !keep.isEmpty() && !shot.isNull())
            shot.save(QString::fromLocal8Bit(keep));
        d.tool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        d.tool({QStringLiteral("key"), QStringLiteral("ctrl+w")});
        pause(800);
        check(d.find(QStringLiteral("Deník včelstev"), 500).isEmpty(),
              QStringLiteral("Ctrl+W closes it"));
    }

    // Ctrl+J in the analyser opens it again.
    // (No window manager here: the focus is given, not asked for.)
    d.tool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), main});
    pause(300);
    d.tool({QStringLiteral("key"), QStringLiteral("ctrl+j")});
    window = d.find(QStringLiteral("Deník včelstev"), 10000);
    check(!window.isEmpty(), QStringLiteral("Ctrl+J opens the journal window"));
    check(d.app().state() == QProcess::Running, QStringLiteral("the analyser still runs"));

    // "KONEC" in the analyser: the journal window closes with it, and the program ends.
    // (No window manager: the journal window may lie over the analyser; raised, it does not.)
    d.tool({QStringLiteral("windowraise"), main});
    pause(300);
    const QPoint quit = d.origin(main) + kQuit;
    d.tool({QStringLiteral("mousemove"), QString::number(quit.x()), QString::number(quit.y()),
            QStringLiteral("click"), QStringLiteral("1")});
    const bool ended = d.app().waitForFinished(15000);
    check(ended && d.app().exitStatus() == QProcess::NormalExit && d.app().exitCode() == 0,
          QStringLiteral("KONEC ends the program with the journal window open"));
    std::printf("%s\n",
                failures ? "journal window session: FAILED" : "journal window session: passed");
    return failures ? 1 : 0;
}
