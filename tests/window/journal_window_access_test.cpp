// The journal window opened from the analyser (Ctrl+J): a journal server that
// never answers freezes neither window, and "KONEC" ends the program with the
// journal window open.
#include <QApplication>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

#include "analyzer/journal_window_access.h"
#include "analyzer/window_journal.h"
#include "journalwindow/journal_window.h"
#include "journalwindow/tone_journal.h"
#include "support/silent_server.h"
#include "window_fixture.h"

namespace window_test {
namespace {

using Clock = std::chrono::steady_clock;

class JournalWindowAccess : public WindowTest {
  protected:
    // The level meter's ticks (Timer1), and the longest time between two.
    void CountTicks() {
        last_ = Clock::now();
        form->Timer1->OnTimer = [this] {
            const auto now = Clock::now();
            longest = std::max(longest, now - last_);
            last_ = now;
            ++ticks;
            form->Timer1Timer();
        };
    }
    int ticks = 0;
    Clock::duration longest{};

  private:
    Clock::time_point last_;
};

TEST_F(JournalWindowAccess, AServerThatNeverAnswersFreezesNeitherWindow) {
    testing_support::SilentServer server;
    ASSERT_NE(server.Port(), 0);
    // Longer than the test: connecting never ends while it looks.
    Create();
    form->Journal().SetLocation(server.Url() + "?connect_timeout=120");
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    CountTicks();
    QPointer<journalwindow::JournalWindow> journal = p1::OpenJournalWindow(form.get());
    ASSERT_TRUE(journal);
    EXPECT_TRUE(journal->isVisible());
    // The journal window says the journal does not answer; the analyser's
    // level meter ticks on all the while.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return journal->statusText().contains(QStringLiteral("neodpovídá")); }, 30000))
        << journal->statusText().toStdString();
    const int before = ticks;
    QTest::qWait(1000);
    EXPECT_GT(ticks, before);
    EXPECT_TRUE(journal->reading());
    // It closes at once, its reader still connecting.
    const auto closing = Clock::now();
    journal->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return journal.isNull(); }, 30000));
    EXPECT_LT(Clock::now() - closing, std::chrono::seconds(10));
    EXPECT_LT(longest, std::chrono::seconds(10));
}

TEST_F(JournalWindowAccess, KonecEndsTheProgramWithTheJournalWindowOpen) {
    journalwindow_test::ToneJournal data;
    Create();
    form->Journal().SetLocation(data.path);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QPointer<journalwindow::JournalWindow> journal = p1::OpenJournalWindow(form.get());
    ASSERT_TRUE(journal);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(journal.data()));
    ASSERT_TRUE(journal->waitForJournal());
    form->Button6Click(); // "KONEC"
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return journal.isNull(); }, 10000));
    // No window is left to keep the program running (it ends with its last one).
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible()) << w->windowTitle().toStdString();
}

} // namespace
} // namespace window_test
