// The journal window on a PostgreSQL journal, on a server of the test's own:
// the same heat map as from SQLite, new entries followed, and the password of
// a URL that carries one never shown.
#include <QTest>

#include <gtest/gtest.h>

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
    EXPECT_EQ(w.entryCount(), 193u);
}

} // namespace
