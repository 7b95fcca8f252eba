/*
 * Prints and counts the checks of a session and starts the X server it runs on. A failed check
 * only raises the shared count, while a server that does not start or gives no number ends the
 * process with status 1.
 */
#include "session_support.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QLatin1Char>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

int failures = 0;

void check(bool ok, const QString& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", qPrintable(what));
    std::fflush(stdout);
    if (!ok) ++failures;
}

[[noreturn]] void abortTest(const QString& why) {
    std::printf("FAIL %s\n", qPrintable(why));
    std::exit(1);
}

QProcessEnvironment StartXvfb(QProcess& xvfb, const QString& screen) {
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!xvfb.waitForStarted(5000)) abortTest(QStringLiteral("Xvfb does not start"));
    QByteArray out;
    QElapsedTimer t;
    t.start();
    // The number can arrive in pieces, so output is gathered until its newline: "9" and then "9\n"
    // give ":99", not ":9".
    while (!out.contains('\n') && t.elapsed() < 10000) {
        xvfb.waitForReadyRead(200);
        out += xvfb.readAllStandardOutput();
    }
    const QString number = QString::fromLatin1(out).trimmed();
    if (number.isEmpty()) abortTest(QStringLiteral("Xvfb reported no display number"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + number);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Clients that prefer Wayland would otherwise open on the desktop's own compositor instead of
    // Xvfb.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}
