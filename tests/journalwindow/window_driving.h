// The journal window shown as a user has it, and the mouse's wheel and drags
// sent to its plots.
#pragma once

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "journalwindow/journal_window.h"

namespace journalwindow_test {

// The waits use EXPECT because ASSERT needs a function returning void, so a failed wait is
// recorded and the caller still gets the window.
inline std::unique_ptr<journalwindow::JournalWindow> Show(const std::string& path,
                                                          const QString& colony) {
    auto w = std::make_unique<journalwindow::JournalWindow>(path, colony);
    w->resize(1200, 900);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    EXPECT_TRUE(w->waitForJournal());
    return w;
}

// One wheel notch is 120 units, so steps of -2 sends a delta of -240. sendEvent delivers before it
// returns, so the event can live on the stack.
inline void Wheel(QWidget* on, QPointF at, int steps) {
    QWheelEvent e(at, on->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(on, &e);
}

inline void Drag(QWidget* on, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mousePress(on, Qt::LeftButton, modifiers, from);
    // Over 100 pixels the moves land at 25, 50, 75 and 100.
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(on, from + (to - from) * i / 4);
    QTest::mouseRelease(on, Qt::LeftButton, modifiers, to);
}

} // namespace journalwindow_test
