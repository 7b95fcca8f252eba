// Starts the analyser in its own X server on the simulated hive and uses it
// as a beekeeper would: real clicks and key presses at the controls, and
// everything checked from screenshots and from the files it writes.
//
//   desktop_session_test <path to hive-analyzer>
//
// Set HIVE_SCREENSHOT to a .png path to keep a picture of the calibrated
// live spectrum.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <functional>

#include "session_support.h"
#include "support/pulse_server.h"
#include "xwd_image.h"

namespace {

void pause(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QThread::msleep(20);
}

// Centre of a control, in client coordinates, from the window layout.
struct Control {
    int x, y, w, h;
    int cx() const { return x + w / 2; }
    int cy() const { return y + h / 2; }
};
const Control kStart{528, 10, 129, 25};
const Control kRecord{528, 35, 129, 25};
const Control kStopRecord{528, 60, 129, 25};
const Control kMaxEdit{528, 158, 129, 27};
const Control kStoreColony{528, 235, 129, 25};
const Control kSavePicture{528, 105, 129, 25};
const Control kOpenPicture{528, 130, 129, 25};
const Control kCalibrate{528, 495, 129, 25};
const Control kQuit{528, 520, 129, 25};
const QRect kWaveBox(8, 8, 505, 289);
const QRect kSpectrum(8, 304, 505, 241);

class Session {
  public:
    explicit Session(QString program) : program_(std::move(program)) {}
    ~Session() {
        if (app_.state() != QProcess::NotRunning) {
            app_.kill();
            app_.waitForFinished(2000);
        }
        if (xvfb_.state() != QProcess::NotRunning) {
            xvfb_.terminate();
            if (!xvfb_.waitForFinished(2000)) xvfb_.kill();
        }
    }

    void startDisplay() { env_ = StartXvfb(xvfb_, QStringLiteral("1024x768x24")); }

    // The sound server's variables for the program, on top of the display's.
    void addSoundServer(const QProcessEnvironment& server) {
        for (const QString& key : server.keys())
            if (key.startsWith(QStringLiteral("PULSE_")) ||
                key == QStringLiteral("XDG_RUNTIME_DIR"))
                env_.insert(key, server.value(key));
    }

    void startProgram(const QString& workDir, const QStringList& args = {}) {
        app_.setProcessEnvironment(env_);
        app_.setWorkingDirectory(workDir);
        app_.setProcessChannelMode(QProcess::ForwardedChannels);
        app_.start(program_, args);
        if (!app_.waitForStarted(5000)) abortTest(QStringLiteral("hive-analyzer does not start"));
    }

    QString tool(const QString& name, const QStringList& args, int timeoutMs = 5000) {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(name, args);
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            return {};
        }
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    bool findWindow(int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            const QString ids = tool(QStringLiteral("xdotool"),
                                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                      QStringLiteral("--name"), QStringLiteral("analyz")})
                                    .trimmed();
            if (!ids.isEmpty()) {
                window_ = ids.split(QLatin1Char('\n')).front().trimmed();
                pause(500); // let the first paint land
                return true;
            }
            pause(100);
        }
        return false;
    }

    QString windowName() { return windowName(window_); }
    QString windowName(const QString& id) {
        return tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id}).trimmed();
    }

    // The first visible window whose name matches the pattern, or empty.
    QString waitForWindow(const QString& pattern, int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            const QString ids = tool(QStringLiteral("xdotool"),
                                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                      QStringLiteral("--name"), pattern})
                                    .trimmed();
            if (!ids.isEmpty()) return ids.split(QLatin1Char('\n')).front().trimmed();
            pause(100);
        }
        return {};
    }

    // Types a file name into the file dialog that has just opened and confirms it.
    // The dialogs speak Czech, as the whole program does.
    bool answerFileDialog(const QString& path) {
        const QString dialog = waitForWindow(QString::fromUtf8("^(Uložit jako|Otevřít)"), 5000);
        if (dialog.isEmpty()) return false;
        pause(300);
        tool(QStringLiteral("xdotool"),
             {QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog});
        tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+a")});
        tool(QStringLiteral("xdotool"),
             {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), path});
        tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
        pause(800);
        return true;
    }

    QRect geometry() {
        const QString shell = tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                               QStringLiteral("--shell"), window_});
        auto value = [&](const char* key) {
            const QRegularExpression re(QString::fromLatin1(key) + QStringLiteral("=(-?\\d+)"));
            const auto m = re.match(shell);
            return m.hasMatch() ? m.captured(1).toInt() : -1;
        };
        return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
    }

    void click(const Control& c) {
        const QRect g = geometry();
        tool(QStringLiteral("xdotool"),
             {QStringLiteral("mousemove"), QString::number(g.x() + c.cx()),
              QString::number(g.y() + c.cy()), QStringLiteral("click"), QStringLiteral("1")});
    }

    QImage screenshot() {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(QStringLiteral("xwd"), {QStringLiteral("-silent"), QStringLiteral("-id"), window_});
        p.waitForFinished(10000);
        QString error;
        QImage img = ImageFromXwd(p.readAllStandardOutput(), &error);
        if (img.isNull()) std::printf("     (screenshot failed: %s)\n", qPrintable(error));
        return img;
    }

    // What the "Max" box shows, read the way a user copies it: select all, copy.
    QString maxText() {
        click(kMaxEdit);
        tool(QStringLiteral("xdotool"),
             {QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")});
        pause(300);
        return tool(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                              QStringLiteral("clipboard")});
    }

    QProcess& app() { return app_; }

  private:
    QString program_;
    QString window_;
    QProcessEnvironment env_;
    QProcess xvfb_;
    QProcess app_;
};

int countPixels(const QImage& img, const QRect& area, const std::function<bool(QRgb)>& pred) {
    int n = 0;
    const QRect r = area & img.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (pred(img.pixel(x, y))) ++n;
    return n;
}

auto exactly(QRgb c) {
    return [c](QRgb p) {
        return qRed(p) == qRed(c) && qGreen(p) == qGreen(c) && qBlue(p) == qBlue(c);
    };
}

QStringList crlfLines(const QByteArray& data, bool* allCrlf) {
    QStringList lines;
    *allCrlf = data.endsWith("\r\n");
    qsizetype start = 0;
    while (start < data.size()) {
        const qsizetype cr = data.indexOf("\r\n", start);
        if (cr < 0) {
            *allCrlf = false;
            break;
        }
        const QByteArray line = data.mid(start, cr - start);
        if (line.contains('\n') || line.contains('\r')) *allCrlf = false;
        lines << QString::fromLatin1(line);
        start = cr + 2;
    }
    return lines;
}

// A microphone through a sound server of the test's own: a 440 Hz tone reads
// in hertz from the first ticks on, without a calibration.
void audioSession(const QString& program) {
    testing_support::PulseServer pulse;
    if (!pulse.Ok()) {
        check(false, QStringLiteral("sound server for the audio run: %1").arg(pulse.Error()));
        return;
    }
    pulse.PlayTone(440.0);
    {
        // The sound server answers a client before the window is asked to.
        QProcess list;
        list.setProcessEnvironment(pulse.Environment());
        list.start(program, {QStringLiteral("--list-audio")});
        const bool answered = list.waitForFinished(20000);
        check(answered && list.readAllStandardOutput().contains("Test-microphone"),
              QStringLiteral("audio run: --list-audio shows the test microphone"));
        if (!answered) list.kill();
    }
    QTemporaryDir work;
    Session s(program);
    s.startDisplay();
    s.addSoundServer(pulse.Environment());
    s.startProgram(work.path(), {QStringLiteral("--com1"), QStringLiteral("audio")});
    if (!s.findWindow(30000)) {
        check(false, QStringLiteral("audio run: the analyser window appears"));
        return;
    }
    pause(2500); // the level meter runs while the sound buffer fills
    s.click(kStart);
    pause(3500);
    QStringList seen;
    int near = 0;
    for (int i = 0; i < 3; ++i) {
        const QString text = s.maxText();
        seen << text;
        const QRegularExpression number(QStringLiteral("Max: ([0-9.,]+) Hz\\."));
        const auto m = number.match(text);
        const double hz = m.hasMatch()
                              ? m.captured(1).replace(QLatin1Char(','), QLatin1Char('.')).toDouble()
                              : 0.0;
        // Within 2 %: a bin is 1.35 Hz at the default pace, and the paced
        // clock's intervals are not quite even within a frame (the title rows
        // and the sweep's strokes), which spreads a tone of 440 Hz over a few bins.
        if (std::fabs(hz - 440.0) <= 8.8) ++near;
        pause(1100);
    }
    check(near == 3, QStringLiteral("audio run: a 440 Hz tone reads about 440 Hz without "
                                    "calibration (read: %1)")
                         .arg(seen.join(QStringLiteral(" | "))));
    s.click(kQuit);
    const bool ended = s.app().waitForFinished(10000);
    check(ended && s.app().exitStatus() == QProcess::NormalExit && s.app().exitCode() == 0,
          QStringLiteral("audio run: KONEC ends the program with status 0"));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) abortTest(QStringLiteral("usage: desktop_session_test <hive-analyzer>"));
    QTemporaryDir work;
    if (!work.isValid()) abortTest(QStringLiteral("no temporary directory"));
    const QString dir = work.path();
    check(!QFile::exists(dir + QStringLiteral("/nastav.cfg")),
          QStringLiteral("no settings file at start"));

    Session s(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath());
    s.startDisplay();
    s.startProgram(dir);

    // 1. The window appears with its caption and fixed client area.
    if (!s.findWindow(15000)) abortTest(QStringLiteral("the analyser window does not appear"));
    check(s.windowName() == QStringLiteral("Spektrální analyzér"),
          QStringLiteral("caption is \"Spektrální analyzér\" (got \"%1\")").arg(s.windowName()));
    const QRect g = s.geometry();
    check(g.width() == 668 && g.height() == 555,
          QStringLiteral("client area 668 x 555 (got %1 x %2)").arg(g.width()).arg(g.height()));

    // 2. START: the live spectrum in blue with red peak labels; the trace on green.
    s.click(kStart);
    pause(3500);
    QImage shot = s.screenshot();
    const int blue = countPixels(shot, kSpectrum, exactly(qRgb(0, 0, 255)));
    const int red = countPixels(shot, kSpectrum, exactly(qRgb(255, 0, 0)));
    const int traceBlack =
        countPixels(shot, kWaveBox.adjusted(1, 1, -1, -1), exactly(qRgb(0, 0, 0)));
    const int traceGreen = countPixels(shot, kWaveBox, exactly(qRgb(0, 128, 0)));
    check(blue > 300, QStringLiteral("blue spectrum curve shown (%1 pixels)").arg(blue));
    check(red > 20, QStringLiteral("red peak labels shown (%1 pixels)").arg(red));
    check(traceBlack > 300 && traceGreen > 20000,
          QStringLiteral("black trace on green (%1 black, %2 green)")
              .arg(traceBlack)
              .arg(traceGreen));
    // 3. Calibrate on the mains hum: the next ticks read 50 Hz.
    s.click(kCalibrate);
    pause(2200);
    int fifty = 0;
    QStringList seen;
    for (int i = 0; i < 3; ++i) {
        const QString text = s.maxText();
        seen << text;
        if (text == QStringLiteral("Max: 50 Hz.")) ++fifty;
        pause(1100);
    }
    check(fifty == 3, QStringLiteral("after calibration the box reads \"Max: 50 Hz.\" (read: %1)")
                          .arg(seen.join(QStringLiteral(" | "))));
    // The README's picture: the calibrated analyser, its labels in real hertz.
    if (const QByteArray keep = qgetenv("HIVE_SCREENSHOT"); !keep.isEmpty()) {
        const QImage calibrated = s.screenshot();
        if (!calibrated.isNull()) calibrated.save(QString::fromLocal8Bit(keep));
    }

    // 4. Store the live spectrum as colony 1's reference.
    s.click(kStoreColony);
    pause(1500);
    QFile colony(dir + QStringLiteral("/1.dat"));
    if (colony.open(QIODevice::ReadOnly)) {
        bool crlf = false;
        const QStringList lines = crlfLines(colony.readAll(), &crlf);
        check(lines.size() == 503 && crlf,
              QStringLiteral("1.dat holds 503 CR LF lines (%1 lines)").arg(lines.size()));
    } else {
        check(false, QStringLiteral("1.dat written"));
    }

    // 5. One recording: the thick black fitted curve.
    s.click(kRecord);
    pause(3000);
    s.click(kStopRecord);
    pause(2000);
    shot = s.screenshot();
    const int black = countPixels(shot, kSpectrum.adjusted(3, 2, -5, -2), exactly(qRgb(0, 0, 0)));
    check(black > 400, QStringLiteral("black fitted curve shown (%1 pixels)").arg(black));

    // 6. The picture saved and opened again in a curve window, whose caption
    // is the picture's path and nothing else.
    const QString picture = dir + QStringLiteral("/curve.bmp");
    s.click(kSavePicture);
    check(s.answerFileDialog(picture) && QFileInfo(picture).size() > 0,
          QStringLiteral("\"Uložit křivku\" writes the picture"));
    s.click(kOpenPicture);
    const bool opened = s.answerFileDialog(picture);
    const QString curve = opened ? s.waitForWindow(QStringLiteral("curve\\.bmp"), 5000) : QString();
    check(!curve.isEmpty() && s.windowName(curve) == picture,
          QStringLiteral("curve window caption is the path alone (got \"%1\")")
              .arg(curve.isEmpty() ? QString() : s.windowName(curve)));

    // 7. KONEC: a clean exit that leaves the calibrated settings behind.
    s.click(kQuit);
    const bool ended = s.app().waitForFinished(10000);
    check(ended && s.app().exitStatus() == QProcess::NormalExit && s.app().exitCode() == 0,
          QStringLiteral("KONEC ends the program with status 0"));
    QFile cfg(dir + QStringLiteral("/nastav.cfg"));
    if (cfg.open(QIODevice::ReadOnly)) {
        bool crlf = false;
        const QStringList lines = crlfLines(cfg.readAll(), &crlf);
        bool calibrated = false;
        bool rate = false;
        if (lines.size() == 7) {
            // 50 Hz at bin b is stored as the nearest integer to 50 / b x 10000.
            const long long stored = lines[5].toLongLong();
            for (int b = 10; b <= 512; ++b)
                if (b != 50 && stored == static_cast<long long>(std::nearbyint(500000.0L / b)))
                    calibrated = true;
            // The seventh: the sample rate the calibration holds at.
            const double hz =
                QString(lines[6]).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
            rate = hz > 1000.0 && hz < 8000.0;
        }
        check(lines.size() == 7 && crlf && calibrated && rate,
              QStringLiteral("nastav.cfg: seven CR LF lines, the sixth the calibration, the "
                             "seventh its sample rate (%1)")
                  .arg(lines.join(QStringLiteral(","))));
    } else {
        check(false, QStringLiteral("nastav.cfg written"));
    }
    audioSession(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath());
    std::printf("%s\n", failures ? "desktop session: FAILED" : "desktop session: passed");
    return failures ? 1 : 0;
}
