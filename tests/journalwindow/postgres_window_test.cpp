// The journal window on a PostgreSQL journal, on a server of the test's own:
// the same heat map as from SQLite, new entries followed, and the password of
// a URL that carries one never shown.
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <future>
#include <thread>

#include "journal/seams.h"
#include "journalwindow/journal_window.h"
#include "support/pg_cluster.h"
#include "tone_journal.h"

using namespace journalwindow;
using namespace journalwindow_test;

namespace {

TEST(PostgresJournalWindow, DrawsAndFollowsAServerJournal) {
    testing_support::PgCluster cluster;
    ASSERT_TRUE(cluster.Ok()) << cluster.Why();
    const std::string url = cluster.CreateDatabase("window");
    const std::int64_t day0 = *journal::ParseTime("2026-05-01");
    {
        auto j = journal::Journal::Open(url);
        auto first = Day("7", day0, 300.0), second = Day("7", day0 + kDayMs, 400.0);
        first.insert(first.end(), second.begin(), second.end());
        j->AppendAll(first);
    }
    const std::string withPassword = cluster.UrlWithPassword("window");
    JournalWindow w(withPassword, QStringLiteral("7"));
    w.setPeriod(Period::All);
    ASSERT_TRUE(w.waitForJournal());
    ASSERT_EQ(w.heatMapCount(), 1);
    EXPECT_EQ(w.entryCount(), 192u);
    const HeatGrid& g = w.grid(0);
    auto hottest = [&](std::int64_t t) {
        const int col = static_cast<int>((t - g.fromMs) / g.columnMs);
        int best = 0;
        for (int r = 1; r < g.rows; ++r)
            if (g.value(col, r) > g.value(col, best)) best = r;
        return g.RowHz(best);
    };
    EXPECT_NEAR(hottest(day0 + 43'200'000), 300.0, kHzPerBin / 2);
    EXPECT_NEAR(hottest(day0 + kDayMs + 43'200'000), 400.0, kHzPerBin / 2);
    EXPECT_FALSE(w.statusText().contains(QString::fromStdString(cluster.Password())));
    EXPECT_FALSE(w.statusText().isEmpty());

    auto writer = journal::Journal::Open(url);
    writer->Append(ToneEntry("7", day0 + 2 * kDayMs, 450.0));
    w.poll();
    ASSERT_TRUE(w.waitForJournal());
    EXPECT_EQ(w.entryCount(), 193u);
}

// The window's server process stopped (as a backend that hangs would leave
// it): the window goes on answering, keeps what it shows and says the journal
// does not answer; once the server goes on, so does the window.
TEST(PostgresJournalWindow, AServerThatStopsAnsweringNeverHoldsTheWindow) {
    using Clock = std::chrono::steady_clock;
    testing_support::PgCluster cluster;
    ASSERT_TRUE(cluster.Ok()) << cluster.Why();
    const std::string url = cluster.CreateDatabase("stopped");
    const std::int64_t day0 = *journal::ParseTime("2026-05-01");
    journal::Journal::Open(url)->AppendAll(Day("7", day0, 300.0));
    JournalWindow w(url, QStringLiteral("7"));
    w.show();
    ASSERT_TRUE(w.waitForJournal());
    ASSERT_EQ(w.entryCount(), 96u);
    const std::vector<int> pids = cluster.BackendPids("stopped");
    ASSERT_EQ(pids.size(), 1u); // the window's
    ASSERT_EQ(::kill(pids[0], SIGSTOP), 0);
    // Written on a connection of its own, served by a backend of its own.
    auto writer = journal::Journal::Open(url);
    writer->Append(ToneEntry("7", day0 + kDayMs, 400.0));
    // Whatever happens, the server goes on in the end.
    std::promise<void> finished;
    std::thread watchdog([&, f = finished.get_future()] {
        if (f.wait_for(std::chrono::seconds(90)) == std::future_status::timeout)
            ::kill(pids[0], SIGCONT);
    });
    // The GUI thread's pulse: a timer of the test's own, and the longest gap.
    QTimer pulse;
    auto last = Clock::now();
    Clock::duration longest{};
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        longest = std::max(longest, Clock::now() - last);
        last = Clock::now();
    });
    pulse.start(20);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return w.statusText().contains(QStringLiteral("neodpovídá")); }, 60000))
        << w.statusText().toStdString();
    EXPECT_EQ(w.entryCount(), 96u);
    EXPECT_EQ(w.heatMapCount(), 1);
    // The user may go on choosing; the answer waits for the server.
    w.setPeriod(Period::Week);
    w.setPeriod(Period::All);
    EXPECT_EQ(w.entryCount(), 96u);
    ::kill(pids[0], SIGCONT);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.entryCount() == 97u; }, 60000)) << w.entryCount();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !w.statusText().contains(QStringLiteral("neodpovídá")); }, 10000));
    EXPECT_LT(longest, std::chrono::seconds(10));
    finished.set_value();
    watchdog.join();
}

// A server process that stays stopped is given up after the reader's wait:
// the window reads on a new connection and follows the journal again.
TEST(PostgresJournalWindow, AStoppedServerProcessIsLeftForANewConnection) {
    testing_support::PgCluster cluster;
    ASSERT_TRUE(cluster.Ok()) << cluster.Why();
    const std::string url = cluster.CreateDatabase("abandoned");
    const std::int64_t day0 = *journal::ParseTime("2026-05-01");
    journal::Journal::Open(url)->AppendAll(Day("7", day0, 300.0));
    const rt::ScopedStandIn wait(journal::seams::PostgresReadWait,
                                 [] { return std::chrono::milliseconds(3000); });
    {
        JournalWindow w(url, QStringLiteral("7"));
        ASSERT_TRUE(w.waitForJournal());
        ASSERT_EQ(w.entryCount(), 96u);
        const std::vector<int> pids = cluster.BackendPids("abandoned");
        ASSERT_EQ(pids.size(), 1u);
        ASSERT_EQ(::kill(pids[0], SIGSTOP), 0);
        journal::Journal::Open(url)->Append(ToneEntry("7", day0 + kDayMs, 400.0));
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.entryCount() == 97u; }, 60000))
            << w.statusText().toStdString();
        ::kill(pids[0], SIGCONT);
    }
}

} // namespace
