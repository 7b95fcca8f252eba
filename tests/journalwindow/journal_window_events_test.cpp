// The journal window's colony events on the plots and its zoom into detail:
// each event marked over its time on its colony's heat map and on the
// trends, read and picked under the mouse, following the journal as it
// grows; and the wheel, a drag or a box zoom reading the heat maps of the
// time shown down to each entry, the period's coming back on a reset.
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <cmath>
#include <memory>

#include "cli/language.h"
#include "journalwindow/event_mark.h"
#include "journalwindow/journal_window.h"
#include "support/column_cases.h"
#include "tone_journal.h"
#include "window_driving.h"

using namespace journalwindow;
using namespace journalwindow_test;

namespace {

std::vector<journal::Entry> EntriesOf(const std::string& path, const std::string& colony,
                                      std::int64_t fromMs, std::int64_t toMs) {
    journal::Query q;
    q.colonies = {colony};
    q.kind = journal::Kind::Recording;
    q.fromMs = fromMs;
    q.toMs = toMs;
    q.withMagnitudes = false;
    return journal::Journal::Open(path, journal::OpenMode::ReadOnly)->Entries(q);
}

journal::Event EventOf(const std::string& colony, journal::EventKind kind,
                       const std::vector<journal::Entry>& on, const std::string& why) {
    journal::Event e;
    e.colony = colony;
    e.kind = kind;
    e.startMs = on.front().timeMs;
    e.endMs = on.back().timeMs;
    e.feature = "225-285 Hz";
    e.levelDb = 12.5;
    e.baselineDb = 3.0;
    e.explanation = why;
    for (const auto& x : on)
        e.entries.push_back(x.id);
    return e;
}

std::vector<const EventMark*> MarksOn(QCustomPlot* plot, QCPAxisRect* rect) {
    std::vector<const EventMark*> marks;
    for (int i = 0; i < plot->itemCount(); ++i)
        if (auto* m = qobject_cast<const EventMark*>(plot->item(i)))
            if (m->clipAxisRect() == rect) marks.push_back(m);
    return marks;
}

const EventMark* MarkOf(QCustomPlot* plot, QCPAxisRect* rect, journal::EventKind kind) {
    for (const EventMark* m : MarksOn(plot, rect))
        if (m->colonyEvent().kind == kind) return m;
    return nullptr;
}

QPoint StripCentre(const EventMark* m) {
    return m->stripRect().center().toPoint();
}

QStringList PickedSpectra(JournalWindow* w) {
    QStringList picked;
    QCustomPlot* spectra = w->spectraPlot();
    for (int i = 0; i < spectra->graphCount(); ++i)
        if (spectra->graph(i)->pen().style() != Qt::DashLine) picked << spectra->graph(i)->name();
    return picked;
}

// "2026-05-02 00:15", as the spectra's names give an entry's time.
QString Minute(std::int64_t ms) {
    const std::string t = journal::FormatTime(ms);
    return QString::fromStdString(t.substr(0, 10) + " " + t.substr(11, 5));
}

// The tone journal with events: on colony 1 a disturbance over two entries
// of 05-02, a queen's toot of an instant on 05-01 and a swarm preparation
// still lasting from 05-04; on colony 2 a silence of 05-01.
class JournalWindowEvents : public ::testing::Test {
  protected:
    ToneJournal data;
    std::unique_ptr<JournalWindow> window;
    std::vector<journal::Entry> disturbed, tooted, swarming, silent;

    void SetUp() override {
        disturbed =
            EntriesOf(data.path, "1", data.DayMs(1) + kSpacingMs, data.DayMs(1) + 3 * kSpacingMs);
        tooted = EntriesOf(data.path, "1", data.DayMs(0) + 40 * kSpacingMs,
                           data.DayMs(0) + 41 * kSpacingMs);
        swarming = EntriesOf(data.path, "1", data.DayMs(3) + 10 * kSpacingMs,
                             data.DayMs(3) + 20 * kSpacingMs);
        silent = EntriesOf(data.path, "2", data.DayMs(0) + 50 * kSpacingMs,
                           data.DayMs(0) + 60 * kSpacingMs);
        ASSERT_EQ(disturbed.size(), 2u);
        ASSERT_EQ(tooted.size(), 1u);
        auto j = journal::Journal::Open(data.path);
        j->AddEvent(
            EventOf("1", journal::EventKind::Disturbance, disturbed, "sudden broadband sound"));
        journal::Event toot = EventOf("1", journal::EventKind::Toot, tooted, "a queen piping");
        toot.startMs = toot.endMs = tooted.front().timeMs + 4000; // seconds into the entry
        j->AddEvent(toot);
        journal::Event swarm =
            EventOf("1", journal::EventKind::SwarmPreparation, swarming, "warble rising");
        swarm.open = true;
        j->AddEvent(swarm);
        j->AddEvent(EventOf("2", journal::EventKind::Silence, silent, "no hum"));
    }

    void Open(const QStringList& colonies = {QStringLiteral("1"), QStringLiteral("2")}) {
        window = Show(data.path, QStringLiteral("1"));
        window->setDates(QDate(2026, 5, 1), QDate(2026, 5, 4));
        ASSERT_TRUE(window->waitForJournal());
        window->selectColonies(colonies);
        ASSERT_TRUE(window->waitForJournal());
    }
    QCPAxisRect* Map(int i) const { return window->heatPlot()->axisRects().at(i); }
    std::int64_t Newest() const { return data.DayMs(3) + 95 * kSpacingMs; }
};

TEST_F(JournalWindowEvents, EachIsMarkedOverItsTimeOnItsColonysMapAndTheTrends) {
    Open();
    ASSERT_EQ(window->heatMapCount(), 2);
    QCustomPlot* heat = window->heatPlot();
    QCustomPlot* trends = window->trendsPlot();
    struct Case {
        journal::EventKind kind;
        int colony;
        std::int64_t fromMs, toMs; // what the mark spans
    };
    const Case cases[] = {
        {journal::EventKind::Disturbance, 0, disturbed.front().timeMs, disturbed.back().timeMs},
        {journal::EventKind::Toot, 0, tooted.front().timeMs + 4000, tooted.front().timeMs + 4000},
        // Still lasting: up to the colony's newest entry.
        {journal::EventKind::SwarmPreparation, 0, swarming.front().timeMs, Newest()},
        {journal::EventKind::Silence, 1, silent.front().timeMs, silent.back().timeMs},
    };
    EXPECT_EQ(MarksOn(heat, Map(0)).size(), 3u);
    EXPECT_EQ(MarksOn(heat, Map(1)).size(), 1u);
    EXPECT_EQ(MarksOn(trends, trends->axisRect()).size(), 4u);
    heat->replot();
    trends->replot();
    for (const Case& c : cases) {
        SCOPED_TRACE(journal::EventKindName(c.kind));
        for (auto [plot, rect] : {std::pair{heat, Map(c.colony)}, {trends, trends->axisRect()}}) {
            const EventMark* m = MarkOf(plot, rect, c.kind);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->start->key(), c.fromMs / 1000.0);
            EXPECT_EQ(m->end->key(), c.toMs / 1000.0);
            // Four days across the plot: seconds would be no pixel at all.
            const QRectF span = m->spanRect();
            EXPECT_GE(span.width(), EventMark::kMinWidthPx - 1e-9);
            QCPAxis* time = rect->axis(QCPAxis::atBottom);
            EXPECT_NEAR(
                span.center().x(),
                (time->coordToPixel(c.fromMs / 1000.0) + time->coordToPixel(c.toMs / 1000.0)) / 2,
                0.5);
            EXPECT_EQ(span.top(), rect->top());
            EXPECT_EQ(span.bottom(), rect->top() + rect->height());
        }
    }
    // The trends' legend names each kind shown.
    QStringList legend;
    for (int i = 0; i < trends->legend->itemCount(); ++i)
        if (auto* item = qobject_cast<QCPPlottableLegendItem*>(trends->legend->item(i)))
            legend << item->plottable()->name();
    for (const char* kind : {"disturbance", "toot", "swarm-preparation", "silence"})
        EXPECT_TRUE(legend.contains(QStringLiteral("událost ") + QLatin1String(kind)))
            << kind << " " << legend.join(QStringLiteral(", ")).toStdString();
    EXPECT_FALSE(legend.contains(QStringLiteral("událost queenless")));

    // A colony no longer shown takes its events with it.
    window->selectColonies({QStringLiteral("2")});
    ASSERT_TRUE(window->waitForJournal());
    EXPECT_EQ(MarksOn(window->heatPlot(), Map(0)).size(), 1u);
    EXPECT_EQ(MarksOn(trends, trends->axisRect()).size(), 1u);
}

// The monitor decides events just after journaling an entry, and `detect`
// replaces them: the next look shows them without waiting for an entry.
TEST_F(JournalWindowEvents, AnEventWrittenWithoutANewEntryAppearsAtTheNextLook) {
    Open();
    auto* list = window->findChild<QListWidget*>(QStringLiteral("events"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 4);
    QCustomPlot* trends = window->trendsPlot();
    ASSERT_EQ(MarkOf(window->heatPlot(), Map(1), journal::EventKind::Queenless), nullptr);
    const std::int64_t lastId = journal::Journal::Open(data.path)->LastId();

    // Another connection, as the monitor's: an event, and the swarm's extended.
    auto writer = journal::Journal::Open(data.path);
    writer->AddEvent(EventOf("2", journal::EventKind::Queenless, silent, "no queen"));
    auto swarm = writer->OpenEvent("1", journal::EventKind::SwarmPreparation);
    ASSERT_TRUE(swarm.has_value());
    swarm->open = false;
    swarm->endMs = swarming.back().timeMs + kSpacingMs;
    writer->UpdateEvent(*swarm);
    ASSERT_EQ(writer->LastId(), lastId); // no entry

    window->poll();
    ASSERT_TRUE(window->waitForJournal());
    ASSERT_EQ(list->count(), 5);
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows << list->item(i)->text();
    EXPECT_TRUE(rows.join('\n').contains(QStringLiteral("queenless")))
        << rows.join(QStringLiteral(", ")).toStdString();
    const EventMark* queenless = MarkOf(window->heatPlot(), Map(1), journal::EventKind::Queenless);
    ASSERT_NE(queenless, nullptr);
    EXPECT_EQ(queenless->colonyEvent().startMs, silent.front().timeMs);
    EXPECT_NE(MarkOf(trends, trends->axisRect(), journal::EventKind::Queenless), nullptr);
    // Closed: it no longer reaches the newest entry.
    const EventMark* extended =
        MarkOf(window->heatPlot(), Map(0), journal::EventKind::SwarmPreparation);
    ASSERT_NE(extended, nullptr);
    EXPECT_FALSE(extended->colonyEvent().open);
    EXPECT_EQ(extended->colonyEvent().endMs, swarming.back().timeMs + kSpacingMs);
}

// The marks are what the beekeeper wants to see: drawn on screen and in
// the pictures saved, where their strips lie.
TEST_F(JournalWindowEvents, AreDrawnAndSaved) {
    Open({QStringLiteral("1")});
    for (QCustomPlot* plot : {window->heatPlot(), window->trendsPlot()}) {
        SCOPED_TRACE(plot->objectName().toStdString());
        const EventMark* m = MarkOf(plot, plot->axisRects().at(0), journal::EventKind::Disturbance);
        ASSERT_NE(m, nullptr);
        plot->replot();
        const QImage drawn = plot->toPixmap(plot->width(), plot->height(), 1.0).toImage();
        // Below the label, at the strip's right edge.
        const QPoint at(static_cast<int>(m->stripRect().right()) - 1,
                        static_cast<int>(m->stripRect().bottom()) - 2);
        const QColor c = drawn.pixelColor(at), kind = EventMark::KindColour(m->colonyEvent().kind);
        EXPECT_LT(std::abs(c.red() - kind.red()) + std::abs(c.green() - kind.green()) +
                      std::abs(c.blue() - kind.blue()),
                  60)
            << c.name().toStdString();
    }
}

TEST_F(JournalWindowEvents, TheMouseReadsAMarkAndAClickPicksItsEntries) {
    Open({QStringLiteral("1")});
    struct Case {
        QCustomPlot* (JournalWindow::*plot)() const;
        QString (JournalWindow::*text)() const;
    };
    const Case cases[] = {{&JournalWindow::heatPlot, &JournalWindow::heatCursorText},
                          {&JournalWindow::trendsPlot, &JournalWindow::trendsCursorText}};
    auto* list = window->findChild<QListWidget*>(QStringLiteral("events"));
    ASSERT_NE(list, nullptr);
    for (const Case& c : cases) {
        QCustomPlot* plot = (window.get()->*c.plot)();
        SCOPED_TRACE(plot->objectName().toStdString());
        for (QPushButton* b : window->findChildren<QPushButton*>())
            if (b->text().contains(QStringLiteral("Zrušit"))) b->click(); // nothing picked
        list->setCurrentRow(-1);
        ASSERT_FALSE(PickedSpectra(window.get())
                         .join(QStringLiteral("|"))
                         .contains(Minute(disturbed.front().timeMs)));
        plot->replot();
        const EventMark* m = MarkOf(plot, plot->axisRects().at(0), journal::EventKind::Disturbance);
        ASSERT_NE(m, nullptr);
        QTest::mouseMove(plot, StripCentre(m));
        const QString read = (window.get()->*c.text)();
        EXPECT_TRUE(read.contains(QStringLiteral(
            "událost disturbance (včelstvo 1), 2026-05-02 00:15:00 – 2026-05-02 00:30:00 UTC: "
            "sudden broadband sound")))
            << read.toStdString();
        // The open one says it lasts; the instant has one time.
        const EventMark* swarm =
            MarkOf(plot, plot->axisRects().at(0), journal::EventKind::SwarmPreparation);
        ASSERT_NE(swarm, nullptr);
        QTest::mouseMove(plot, StripCentre(swarm));
        EXPECT_TRUE((window.get()->*c.text)().contains(QStringLiteral("(trvá) UTC: warble rising")))
            << (window.get()->*c.text)().toStdString();
        const EventMark* toot = MarkOf(plot, plot->axisRects().at(0), journal::EventKind::Toot);
        ASSERT_NE(toot, nullptr);
        QTest::mouseMove(plot, StripCentre(toot));
        EXPECT_TRUE(
            (window.get()->*c.text)().contains(QStringLiteral("toot (včelstvo 1), 2026-05-01 "
                                                              "10:00:04 UTC: a queen piping")))
            << (window.get()->*c.text)().toStdString();

        // A click picks the entries it rests on, as the list's row does (and
        // the marks are drawn anew: m is gone after it).
        const int row = m->row();
        QTest::mouseClick(plot, Qt::LeftButton, Qt::NoModifier, StripCentre(m));
        const QStringList picked = PickedSpectra(window.get());
        ASSERT_EQ(picked.size(), 2) << picked.join(QStringLiteral(", ")).toStdString();
        for (const auto& e : disturbed)
            EXPECT_TRUE(picked.join(QStringLiteral("|")).contains(Minute(e.timeMs)))
                << Minute(e.timeMs).toStdString();
        EXPECT_EQ(list->currentRow(), row);
        EXPECT_TRUE(list->currentItem()->text().contains(QStringLiteral("disturbance")));
    }
    // Below the strip the heat map reads its level and picks an entry as before.
    const EventMark* m = MarkOf(window->heatPlot(), Map(0), journal::EventKind::Disturbance);
    ASSERT_NE(m, nullptr);
    const QPoint below(StripCentre(m).x(),
                       static_cast<int>(Map(0)->axis(QCPAxis::atLeft)->coordToPixel(400.0)));
    QTest::mouseMove(window->heatPlot(), below);
    EXPECT_TRUE(window->heatCursorText().contains(QStringLiteral("400.0 Hz, 60.0 dB")))
        << window->heatCursorText().toStdString();
}

// Zoomed and panned, a mark stays over its time; after a poll a new event
// and one extended are shown, and the zoom stays.
TEST_F(JournalWindowEvents, FollowTheZoomAndTheJournal) {
    Open({QStringLiteral("1")});
    QCustomPlot* heat = window->heatPlot();
    const QPoint onTimeAxis(Map(0)->rect().center().x(), Map(0)->rect().bottom() + 8);
    const auto at = [&](std::int64_t ms) {
        return QPoint(static_cast<int>(Map(0)->axis(QCPAxis::atBottom)->coordToPixel(ms / 1000.0)),
                      onTimeAxis.y());
    };
    Wheel(heat, at(disturbed.front().timeMs), 10);
    ASSERT_TRUE(window->waitForJournal());
    Drag(heat, onTimeAxis, onTimeAxis + QPoint(40, 0));
    ASSERT_TRUE(window->waitForJournal());
    const QCPRange zoomed = Map(0)->axis(QCPAxis::atBottom)->range();
    ASSERT_LT(zoomed.size(), 2.0 * kDayMs / 1000.0);
    heat->replot();
    const EventMark* m = MarkOf(heat, Map(0), journal::EventKind::Disturbance);
    ASSERT_NE(m, nullptr);
    QCPAxis* time = Map(0)->axis(QCPAxis::atBottom);
    EXPECT_NEAR(m->spanRect().left(), time->coordToPixel(disturbed.front().timeMs / 1000.0), 0.5);
    EXPECT_NEAR(m->spanRect().right(), time->coordToPixel(disturbed.back().timeMs / 1000.0), 0.5);
    EXPECT_GT(m->spanRect().width(), EventMark::kMinWidthPx); // half an hour of a day: wide

    // The journal grows: the open event goes on, a new one begins.
    {
        auto j = journal::Journal::Open(data.path);
        std::vector<journal::Entry> later;
        for (int i = 0; i < 4; ++i)
            later.push_back(ToneEntry("1", data.DayMs(4) + i * kSpacingMs, 450.0, 500 + i));
        j->AppendAll(later);
        const auto fresh = EntriesOf(data.path, "1", data.DayMs(4), data.DayMs(5));
        ASSERT_EQ(fresh.size(), 4u);
        auto swarm = j->OpenEvent("1", journal::EventKind::SwarmPreparation);
        ASSERT_TRUE(swarm);
        swarm->endMs = fresh[1].timeMs;
        swarm->open = false;
        j->UpdateEvent(*swarm);
        j->AddEvent(
            EventOf("1", journal::EventKind::Queenless, {fresh[2], fresh[3]}, "no queen heard"));
    }
    window->setPeriod(Period::All); // the new day within the period
    ASSERT_TRUE(window->waitForJournal());
    Wheel(heat, at(disturbed.front().timeMs), 10);
    ASSERT_TRUE(window->waitForJournal());
    const QCPRange before = Map(0)->axis(QCPAxis::atBottom)->range();
    {
        auto j = journal::Journal::Open(data.path);
        j->Append(ToneEntry("1", data.DayMs(4) + 4 * kSpacingMs, 450.0, 600));
        auto queenless = j->OpenEvent("1", journal::EventKind::Queenless);
        ASSERT_FALSE(queenless);
        journal::EventQuery which;
        which.colonies = {"1"};
        auto all = j->Events(which);
        journal::Event last = all.back();
        ASSERT_EQ(last.kind, journal::EventKind::Queenless);
        last.endMs = data.DayMs(4) + 4 * kSpacingMs;
        j->UpdateEvent(last);
    }
    window->poll();
    ASSERT_TRUE(window->waitForJournal());
    EXPECT_EQ(Map(0)->axis(QCPAxis::atBottom)->range(), before);
    const EventMark* swarm = MarkOf(heat, Map(0), journal::EventKind::SwarmPreparation);
    const EventMark* queenless = MarkOf(heat, Map(0), journal::EventKind::Queenless);
    ASSERT_NE(swarm, nullptr);
    ASSERT_NE(queenless, nullptr);
    EXPECT_EQ(swarm->end->key(), (data.DayMs(4) + kSpacingMs) / 1000.0);
    EXPECT_EQ(queenless->start->key(), (data.DayMs(4) + 2 * kSpacingMs) / 1000.0);
    EXPECT_EQ(queenless->end->key(), (data.DayMs(4) + 4 * kSpacingMs) / 1000.0);
    EXPECT_NE(MarkOf(window->trendsPlot(), window->trendsPlot()->axisRect(),
                     journal::EventKind::Queenless),
              nullptr);
}

// The legend and the read-out in the program's language; the kinds as the
// events command names them.
TEST_F(JournalWindowEvents, SpeakTheProgramsLanguage) {
    struct Case {
        cli::Language language;
        QString legend, read;
    };
    const Case cases[] = {
        {cli::Language::Czech, QStringLiteral("událost toot"),
         QStringLiteral("Kurzor: událost toot (včelstvo 1)")},
        {cli::Language::English, QStringLiteral("event toot"),
         QStringLiteral("Cursor: event toot (colony 1)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend.toStdString());
        cli::InstallLanguage(c.language);
        Open({QStringLiteral("1")});
        QCustomPlot* trends = window->trendsPlot();
        QStringList legend;
        for (int i = 0; i < trends->legend->itemCount(); ++i)
            if (auto* item = qobject_cast<QCPPlottableLegendItem*>(trends->legend->item(i)))
                legend << item->plottable()->name();
        EXPECT_TRUE(legend.contains(c.legend)) << legend.join(QStringLiteral(", ")).toStdString();
        trends->replot();
        const EventMark* toot = MarkOf(trends, trends->axisRect(), journal::EventKind::Toot);
        ASSERT_NE(toot, nullptr);
        QTest::mouseMove(trends, StripCentre(toot));
        EXPECT_TRUE(window->trendsCursorText().startsWith(c.read))
            << window->trendsCursorText().toStdString();
        window.reset();
    }
    cli::InstallLanguage(cli::Language::Czech);
}

// A year of a journal whose entries crowd a few days of June: one entry on
// New Year's day, three days of recordings every 15 minutes, one on the last day.
struct YearJournal {
    QTemporaryDir dir;
    std::string path;
    std::int64_t dense = *journal::ParseTime("2026-06-10");
    YearJournal() : path(dir.filePath(QStringLiteral("journal.sqlite")).toStdString()) {
        std::vector<journal::Entry> all{ToneEntry("1", *journal::ParseTime("2026-01-01"), 300.0)};
        for (int d = 0; d < 3; ++d) {
            auto day = Day("1", dense + d * kDayMs, 400.0);
            all.insert(all.end(), day.begin(), day.end());
        }
        all.push_back(ToneEntry("1", *journal::ParseTime("2026-12-31"), 300.0));
        journal::Journal::Open(path)->AppendAll(all);
    }
};

class JournalWindowZoom : public ::testing::Test {
  protected:
    YearJournal data;
    std::unique_ptr<JournalWindow> window;

    QCPAxisRect* Map() const { return window->heatPlot()->axisRect(); }
    QCPAxis* Time() const { return Map()->axis(QCPAxis::atBottom); }
    QPoint OnTimeAxis(std::int64_t ms) const {
        return QPoint(static_cast<int>(std::lround(Time()->coordToPixel(ms / 1000.0))),
                      Map()->rect().bottom() + 8);
    }
    QPoint InMap(std::int64_t ms) const {
        return QPoint(static_cast<int>(std::lround(Time()->coordToPixel(ms / 1000.0))),
                      Map()->rect().center().y());
    }

    // The heat map shows every entry in a column of its own, each with its
    // tone, over the time shown, and draws what it holds.
    void ExpectEveryEntryAColumn() {
        const HeatGrid& g = window->grid(0);
        EXPECT_EQ(g.columnMs, kSpacingMs);
        EXPECT_NEAR(g.fromMs / 1000.0, Time()->range().lower, 1e-3);
        EXPECT_GE((g.fromMs + g.columns * g.columnMs) / 1000.0, Time()->range().upper - 1e-3);
        const auto entries = EntriesOf(data.path, "1", g.fromMs, g.fromMs + g.columns * g.columnMs);
        EXPECT_EQ(static_cast<std::size_t>(g.columns), entries.size());
        for (int col = 0; col < g.columns; ++col) {
            int best = 0;
            for (int r = 1; r < g.rows; ++r)
                if (g.value(col, r) > g.value(col, best)) best = r;
            EXPECT_NEAR(g.RowHz(best), 400.0, kHzPerBin / 2) << col;
        }
        EXPECT_EQ(window->heatMap(0)->data()->keySize(), g.columns);
    }
    static void ExpectSame(const HeatGrid& a, const HeatGrid& b) {
        EXPECT_EQ(a.fromMs, b.fromMs);
        EXPECT_EQ(a.columnMs, b.columnMs);
        EXPECT_EQ(a.columns, b.columns);
        EXPECT_EQ(a.rows, b.rows);
        EXPECT_TRUE(testing_support::SameLevels(a.values, b.values));
    }
};

TEST_F(JournalWindowZoom, TheWheelIntoADayReadsEachEntryAndAResetGivesThePeriodBack) {
    window = Show(data.path, QStringLiteral("1"));
    const HeatGrid year = window->grid(0);
    ASSERT_GT(year.columnMs, 4 * kSpacingMs); // the year in columns of hours
    // No more columns than the map has pixels across: more are never seen.
    const QWidget* heat = window->heatPlot();
    EXPECT_LE(year.columns, window->heatColumns());
    // The map draws the grid's means, each cell at its column and row.
    QCPColorMapData* cells = window->heatMap(0)->data();
    ASSERT_EQ(cells->keySize(), year.columns);
    ASSERT_EQ(cells->valueSize(), year.rows);
    int differ = 0;
    for (int c = 0; c < year.columns; ++c)
        for (int r = 0; r < year.rows; ++r) {
            const double v = year.value(c, r), drawn = cells->cell(c, r);
            differ += std::isnan(v) ? !std::isnan(drawn) : drawn != v;
        }
    EXPECT_EQ(differ, 0);
    EXPECT_LE(window->heatColumns(),
              static_cast<int>(std::ceil(heat->width() * heat->devicePixelRatioF())));
    const QCPRange period = Time()->range();
    const int asked = window->detailRequests();

    // A turn of the wheel of many steps: one request, once the wheel rests.
    const std::int64_t noon = data.dense + kDayMs + kDayMs / 2;
    for (int i = 0; i < 10; ++i)
        Wheel(window->heatPlot(), OnTimeAxis(noon), 4);
    ASSERT_LT(Time()->range().size(), kDayMs / 1000.0);
    ASSERT_TRUE(window->waitForJournal());
    EXPECT_EQ(window->detailRequests(), asked + 1);
    ExpectEveryEntryAColumn();

    // Ctrl+0: the year's map as it was read, without reading it again.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_0, Qt::ControlModifier);
    ASSERT_TRUE(window->waitForJournal());
    EXPECT_EQ(Time()->range(), period);
    ExpectSame(window->grid(0), year);
    EXPECT_EQ(window->heatMap(0)->data()->keySize(), year.columns);
    EXPECT_EQ(window->detailRequests(), asked + 1);

    // In again and out as far as the wheel goes: the year again.
    Wheel(window->heatPlot(), OnTimeAxis(noon), 40);
    ASSERT_TRUE(window->waitForJournal());
    ExpectEveryEntryAColumn();
    Wheel(window->heatPlot(), OnTimeAxis(noon), -80);
    ASSERT_TRUE(window->waitForJournal());
    EXPECT_EQ(Time()->range(), period);
    ExpectSame(window->grid(0), year);
    EXPECT_EQ(window->detailRequests(), asked + 2);
}

TEST_F(JournalWindowZoom, ABoxZoomAndADragReadWhatTheyShow) {
    window = Show(data.path, QStringLiteral("1"));
    // Near the crowded days by the wheel, then Shift and a drag over 90 minutes of them.
    const std::int64_t from = data.dense + kDayMs / 2 + 3600'000;
    Wheel(window->heatPlot(), OnTimeAxis(from), 30);
    ASSERT_TRUE(window->waitForJournal());
    const int asked = window->detailRequests();
    Drag(window->heatPlot(), InMap(from), InMap(from + 90 * 60'000), Qt::ShiftModifier);
    ASSERT_TRUE(window->waitForJournal());
    ASSERT_LT(Time()->range().size(), kDayMs / 1000.0);
    EXPECT_EQ(window->detailRequests(), asked + 1);
    ExpectEveryEntryAColumn();
    // A drag along the time axis to later hours reads those.
    const std::int64_t shownFrom = window->grid(0).fromMs;
    const QPoint axis(Map()->rect().center().x(), Map()->rect().bottom() + 8);
    Drag(window->heatPlot(), axis, axis - QPoint(200, 0));
    ASSERT_TRUE(window->waitForJournal());
    EXPECT_GT(window->grid(0).fromMs, shownFrom);
    ExpectEveryEntryAColumn();
}

} // namespace
