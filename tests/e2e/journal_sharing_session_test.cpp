// The analyser in a real X server journaling while the beekeeper reads the
// journal from Python and the sqlite3 shell: START, "Záznam", "Stop záznam",
// the journal window open beside it, "Uložit křivku" shown on the data folder
// and cancelled, a reader outside, then recording again and SIGTERM. Every
// recording is in the file for the next program.
//
//   journal_sharing_session_test <path to hive-analyzer>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>

#include "session_support.h"
#include "support/outside_reader.h"

using testing_support::OutsideEntryCount;
using testing_support::OutsideReader;

namespace {

// Blocks the whole thread and no event loop runs, so the state of a child process is only learned
// through the waitFor calls of QProcess.
void pause(int ms) {
    QThread::msleep(static_cast<unsigned long>(ms));
}

// The buttons' centres in the analyser's client area.
const QPoint kStart(592, 22);
const QPoint kRecord(592, 47);
const QPoint kStopRecording(592, 72);
const QPoint kSavePicture(592, 117);

// Owns the X server and the analyser running in it. start() has to come before run(), tool() and
// whatever uses them, because it fills env_, the environment handed to every child process.
class Display {
  public:
    ~Display() {
        // The program goes before the X server it draws on. One that has already ended, as after
        // the SIGTERM step, is skipped.
        for (QProcess* p : {&app_, &xvfb_})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(3000);
            }
    }

    void start() { env_ = StartXvfb(xvfb_, QStringLiteral("1600x1000x24")); }

    void run(const QString& program, const QStringList& args) {
        app_.setProcessEnvironment(env_);
        // Forwarded output goes straight to the test's own, so no pipe has to be drained while the
        // program runs.
        app_.setProcessChannelMode(QProcess::ForwardedChannels);
        app_.start(program, args);
        if (!app_.waitForStarted(5000)) abortTest(QStringLiteral("hive-analyzer does not start"));
    }

    QString tool(const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(QStringLiteral("xdotool"), args);
        // False on a timeout and also when xdotool cannot start; both give an empty string, which
        // find() takes as "no such window yet". The limit also keeps a "--sync" call from hanging
        // the test.
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished();
            return {};
        }
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    QString find(const QString& name, int timeoutMs) {
        QElapsedTimer t;
        t.start();
        // The clock is read only between searches, so a slow last search can overrun timeoutMs by
        // up to the 5 seconds tool() allows.
        while (t.elapsed() < timeoutMs) {
            const QString ids = tool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                      QStringLiteral("--name"), name});
            if (!ids.isEmpty()) return ids.split(QLatin1Char('\n')).front().trimmed();
            pause(100);
        }
        return {};
    }

    void click(const QString& window, QPoint at) {
        // With --window the point counts from the window's own corner, so the window may stand
        // anywhere. The click itself lands on whatever is topmost there, so the window must not be
        // covered.
        tool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
              QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
              QStringLiteral("1")});
    }

    QProcess& app() { return app_; }

  private:
    QProcessEnvironment env_;
    QProcess xvfb_;
    QProcess app_;
};

// Waits (generously: a loaded machine) until `done` holds.
bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so it runs at least once and once more after the
    // last sleep, even when that sleep passes the limit.
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        pause(200);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 2) abortTest(QStringLiteral("usage: journal_sharing_session_test <hive-analyzer>"));
    QTemporaryDir dir;
    if (!dir.isValid()) abortTest(QStringLiteral("no temporary folder"));
    // One-second recordings at the fastest pace.
    QFile settings(dir.filePath(QStringLiteral("nastav.cfg")));
    if (!settings.open(QIODevice::WriteOnly) ||
        settings.write("1\r\n1\r\n1\r\n0\r\n1\r\n13637\r\n") < 0)
        abortTest(QStringLiteral("nastav.cfg cannot be written"));
    // Closing flushes QFile's buffer; the settings must be on disk before the program starts on
    // this folder.
    settings.close();
    const std::string journal = dir.filePath(QStringLiteral("journal.sqlite")).toStdString();
    const auto count = [&](OutsideReader reader) {
        // No count becomes -1, lower than any real one, so the first wait keeps polling until the
        // journal can be read.
        return OutsideEntryCount(reader, journal).value_or(-1);
    };

    Display d;
    d.start();
    d.run(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath(),
          {QStringLiteral("--data-dir"), dir.path()});
    const QString main = d.find(QStringLiteral("analyz"), 15000);
    if (main.isEmpty()) abortTest(QStringLiteral("the analyser window does not appear"));
    pause(800);

    d.click(main, kStart);
    pause(1000);
    d.click(main, kRecord);
    check(waitFor([&] { return count(OutsideReader::Python) >= 1; }, 30000),
          QStringLiteral("a recording is journaled"));
    d.click(main, kStopRecording);
    pause(1500);

    // The journal window follows the journal in the same process, beside the analyser.
    d.tool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), main});
    d.tool({QStringLiteral("key"), QStringLiteral("ctrl+j")});
    const QString follower = d.find(QStringLiteral("Deník včelstev"), 10000);
    check(!follower.isEmpty(), QStringLiteral("Ctrl+J opens the journal window"));
    // Out of the buttons' way, and the analyser on top (there is no window manager).
    if (!follower.isEmpty())
        d.tool(
            {QStringLiteral("windowmove"), follower, QStringLiteral("0"), QStringLiteral("820")});
    d.tool({QStringLiteral("windowraise"), main});
    pause(1500);
    // The baseline for the later checks, taken only after recording has stopped and had time to
    // settle.
    const long first = count(OutsideReader::Python);

    // "Uložit křivku": Qt's file dialog lists the data folder, then Escape.
    d.click(main, kSavePicture);
    pause(500);
    QString dialog;
    waitFor(
        [&] {
            // The pattern "." matches every visible window with a name, so the dialog is found by
            // elimination, whatever its title: an id that is neither the analyser nor the journal
            // window. If several remain, the last one listed is kept.
            const QString ids = d.tool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), QStringLiteral(".")});
            for (const QString& id : ids.split(QLatin1Char('\n')))
                if (id.trimmed() != main && id.trimmed() != follower && !id.trimmed().isEmpty())
                    dialog = id.trimmed();
            return !dialog.isEmpty();
        },
        10000);
    check(!dialog.isEmpty(), QStringLiteral("\"Uložit křivku\" shows the file dialog"));
    pause(2000);
    d.tool({QStringLiteral("key"), QStringLiteral("Escape")});
    pause(1000);

    // Nothing records at this point, so both readers must agree with the baseline exactly.
    for (const auto reader : {OutsideReader::Python, OutsideReader::SqliteShell})
        check(count(reader) == first,
              QStringLiteral("%1 outside reads the %2 entries").arg(NameOf(reader)).arg(first));

    d.click(main, kRecord);
    // Two more entries, not one: with a baseline of 3 the wait ends at 5, which shows that writing
    // goes on after the first new entry. This time the sqlite3 shell does the polling while the
    // analyser records.
    check(waitFor([&] { return count(OutsideReader::SqliteShell) >= first + 2; }, 30000),
          QStringLiteral("recordings after the dialog and the readers reach the file"));
    d.click(main, kStopRecording);
    pause(1500);
    const long second = count(OutsideReader::Python);
    d.app().terminate();
    // Only the ending is checked here, not the exit status.
    check(d.app().waitForFinished(20000), QStringLiteral("SIGTERM ends the analyser"));
    const long after = count(OutsideReader::Python);
    // Shutdown may add an entry but not lose one. With first 3 and second 5, an after of 5 or 6
    // passes and 4 fails; second > first rules out a pass in which nothing new was recorded.
    check(after >= second && second > first,
          QStringLiteral("after SIGTERM a fresh reader finds all %1 entries (%2)")
              .arg(second)
              .arg(after));
    std::printf("%s\n",
                failures ? "journal sharing session: FAILED" : "journal sharing session: passed");
    return failures ? 1 : 0;
}
