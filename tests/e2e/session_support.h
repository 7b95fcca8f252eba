// What the desktop session tests share: their ok/FAIL lines and an X server
// of their own.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// Checks that failed so far; main returns non-zero when there are any.
extern int failures;

// One "ok"/"FAIL" line; a failure is counted and the session goes on.
void check(bool ok, const QString& what);

// A "FAIL" line and the end of the session, for what it cannot go on without.
[[noreturn]] void abortTest(const QString& why);

// Starts Xvfb in xvfb on a display it picks itself (-displayfd) with one
// screen of the given geometry ("1024x768x24"), and returns the environment
// that puts X clients on it. Aborts the session when the server does not come up.
QProcessEnvironment StartXvfb(QProcess& xvfb, const QString& screen);
