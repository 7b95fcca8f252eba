// The journal window as a beekeeper handles it: what the cursors read, the
// time and frequency views under the wheel and the mouse, the time labels,
// the marks on the heat map, legends that stay beside the plots, the period
// keys and fields, the count, the reference entries, and the exports' names
// and titles. Driven by real mouse and key events.
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWheelEvent>

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>

#include "cli/language.h"
#include "journaltext/journal_text.h"
#include "journalwindow/journal_window.h"
#include "tone_journal.h"
#include "window_driving.h"

using namespace journalwindow;
using namespace journalwindow_test;

namespace {

// A journal of the test's own, written before the window opens.
struct SmallJournal {
    QTemporaryDir dir;
    std::string path;
    SmallJournal() : path(dir.filePath(QStringLiteral("journal.sqlite")).toStdString()) {}
    void Write(const std::vector<journal::Entry>& entries) const {
        journal::Journal::Open(path)->AppendAll(entries);
    }
};

journal::Entry Reference(const std::string& colony, std::int64_t timeMs, double hz) {
    journal::Entry e = ToneEntry(colony, timeMs, hz);
    e.kind = journal::Kind::Reference;
    e.fitCoefficients.clear();
    return e;
}

QPoint PixelOf(QCPAxisRect* rect, std::int64_t timeMs, double hz) {
    return QPoint(
        static_cast<int>(std::lround(rect->axis(QCPAxis::atBottom)->coordToPixel(timeMs / 1000.0))),
        static_cast<int>(std::lround(rect->axis(QCPAxis::atLeft)->coordToPixel(hz))));
}

QStringList TickLabels(QCustomPlot* plot, QCPAxis* axis) {
    plot->replot();
    const QVector<QString> labels = axis->tickVectorLabels();
    return QStringList(labels.begin(), labels.end());
}

class JournalWindowView : public ::testing::Test {
  protected:
    ToneJournal data;
    std::unique_ptr<JournalWindow> window;

    void Open() {
        window = Show(data.path, QStringLiteral("1"));
        window->setDates(QDate(2026, 5, 1), QDate(2026, 5, 4));
        EXPECT_TRUE(window->waitForJournal());
    }
    QCPAxisRect* Map(int i = 0) const { return window->heatPlot()->axisRects().at(i); }
    QCPAxis* Time() const { return Map()->axis(QCPAxis::atBottom); }
    QCPAxis* Hz() const { return Map()->axis(QCPAxis::atLeft); }
};

TEST_F(JournalWindowView, CursorsReadTheHeatMapAndTheTrends) {
    Open();
    const std::int64_t noon = data.DayMs(0) + 43'200'000;
    QTest::mouseMove(window->heatPlot(), PixelOf(Map(), noon, 300.0));
    const QString heat = window->heatCursorText();
    EXPECT_TRUE(heat.contains(QStringLiteral("2026-05-01 1"))) << heat.toStdString();
    EXPECT_TRUE(heat.contains(QStringLiteral("300.0 Hz, 60.0 dB"))) << heat.toStdString();
    // Over the day without entries: said so.
    QTest::mouseMove(window->heatPlot(), PixelOf(Map(), data.DayMs(2) + 50'000'000, 300.0));
    EXPECT_TRUE(window->heatCursorText().contains(QStringLiteral("bez záznamu")))
        << window->heatCursorText().toStdString();

    // The trends read the point under the mouse: its time, its series, its value.
    QCustomPlot* trends = window->trendsPlot();
    QCPGraph* band = nullptr;
    for (int i = 0; i < trends->graphCount(); ++i)
        if (trends->graph(i)->name() == QStringLiteral("300–500 Hz")) band = trends->graph(i);
    ASSERT_NE(band, nullptr);
    const auto point = band->data()->findBegin(noon / 1000.0, false);
    ASSERT_EQ(point->key, noon / 1000.0);
    QTest::mouseMove(
        trends, QPoint(static_cast<int>(std::lround(trends->xAxis->coordToPixel(point->key))),
                       static_cast<int>(std::lround(trends->yAxis->coordToPixel(point->value)))));
    const QString read = window->trendsCursorText();
    EXPECT_TRUE(read.contains(QStringLiteral("2026-05-01 12:00:00"))) << read.toStdString();
    EXPECT_TRUE(read.contains(QStringLiteral("300–500 Hz: %1 dB").arg(point->value, 0, 'f', 1)))
        << read.toStdString();
}

TEST_F(JournalWindowView, TimeZoomsAndPansWithinThePeriodAndFrequencyWithinTheRecording) {
    Open();
    QCustomPlot* heat = window->heatPlot();
    const QCPRange period = Time()->range(), hz = Hz()->range();
    const QPoint onTimeAxis(Map()->rect().center().x(), Map()->rect().bottom() + 8);

    // The wheel on the time axis zooms the time, the frequencies stay; the trends follow.
    Wheel(heat, onTimeAxis, 3);
    EXPECT_LT(Time()->range().size(), period.size() * 0.8);
    EXPECT_EQ(Hz()->range(), hz);
    EXPECT_EQ(window->trendsPlot()->xAxis->range(), Time()->range());

    // A drag on the time axis pans it, never past the period's start.
    const QCPRange zoomed = Time()->range();
    Drag(heat, onTimeAxis, onTimeAxis + QPoint(300, 0));
    EXPECT_LT(Time()->range().lower, zoomed.lower);
    Drag(heat, onTimeAxis, onTimeAxis + QPoint(800, 0));
    EXPECT_DOUBLE_EQ(Time()->range().lower, period.lower);
    EXPECT_NEAR(Time()->range().size(), zoomed.size(), zoomed.size() * 1e-9);

    // A drag in the map moves the frequencies, held within those recorded (50..2560 Hz).
    const QPoint inside = Map()->rect().center();
    Drag(heat, inside, inside - QPoint(0, 300));
    EXPECT_GE(Hz()->range().lower, 50.0 - kHzPerBin);
    EXPECT_NEAR(Hz()->range().size(), hz.size(), 1e-6);
    Drag(heat, inside, inside + QPoint(0, 2000));
    Drag(heat, inside, inside + QPoint(0, 2000));
    EXPECT_LE(Hz()->range().upper, 2560.0 + kHzPerBin);
    for (int i = 0; i < 20; ++i)
        Wheel(heat, inside, -3); // zoomed out as far as the wheel goes
    EXPECT_GE(Hz()->range().lower, 50.0 - kHzPerBin);
    EXPECT_LE(Hz()->range().upper, 2560.0 + kHzPerBin);

    // Ctrl+0 shows the whole period and the first kilohertz again.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(Time()->range(), period);
    EXPECT_EQ(Hz()->range(), hz);

    // Shift and a drag zoom into the box drawn, both ways; no entry is picked.
    const QString before = window->spectraPlot()->graph(0)->name();
    const QPoint a = PixelOf(Map(), data.DayMs(1), 200.0), b = PixelOf(Map(), data.DayMs(2), 500.0);
    Drag(heat, a, b, Qt::ShiftModifier);
    EXPECT_NEAR(Time()->range().lower, data.DayMs(1) / 1000.0, period.size() / 200);
    EXPECT_NEAR(Time()->range().upper, data.DayMs(2) / 1000.0, period.size() / 200);
    EXPECT_NEAR(Hz()->range().lower, 200.0, 10.0);
    EXPECT_NEAR(Hz()->range().upper, 500.0, 10.0);
    EXPECT_EQ(window->spectraPlot()->graph(0)->name(), before);
    // The period keys still choose the period, and show all of it.
    window->setPeriod(Period::All);
    EXPECT_TRUE(window->waitForJournal());
    EXPECT_EQ(Time()->range().lower, data.DayMs(0) / 1000.0);
}

TEST(JournalWindowTimeLabels, ResolveWhatIsShownInTheProgramsLanguage) {
    SmallJournal seconds;
    std::vector<journal::Entry> entries;
    const std::int64_t t0 = *journal::ParseTime("2026-12-25T05:06:00");
    for (int i = 0; i < 6; ++i)
        entries.push_back(ToneEntry("1", t0 + i * 4000, 300.0, static_cast<std::uint64_t>(i + 1)));
    seconds.Write(entries);
    ToneJournal days;
    struct Case {
        cli::Language language;
        const std::string* path;
        QString pattern; // every label matches it
    };
    const Case cases[] = {
        {cli::Language::Czech, &seconds.path, QStringLiteral("^05:06:\\d\\d\\n25\\. 12\\.$")},
        {cli::Language::English, &seconds.path, QStringLiteral("^05:06:\\d\\d\\nDec 25$")},
        {cli::Language::Czech, &days.path, QStringLiteral("^(\\d\\d:\\d\\d\\n)?[1-5]\\. 5\\.$")},
        {cli::Language::English, &days.path, QStringLiteral("^(\\d\\d:\\d\\d\\n)?May [1-5]$")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern.toStdString());
        cli::InstallLanguage(c.language);
        auto w = Show(*c.path, QStringLiteral("1"));
        for (auto [plot, axis] :
             {std::pair{w->heatPlot(), w->heatPlot()->axisRect()->axis(QCPAxis::atBottom)},
              std::pair{w->trendsPlot(), w->trendsPlot()->xAxis}}) {
            const QStringList labels = TickLabels(plot, axis);
            ASSERT_GE(labels.size(), 2);
            EXPECT_EQ(labels.size(), QSet<QString>(labels.begin(), labels.end()).size())
                << labels.join(QStringLiteral(" | ")).toStdString();
            for (const QString& l : labels)
                EXPECT_TRUE(QRegularExpression(c.pattern).match(l).hasMatch()) << l.toStdString();
        }
    }
    cli::InstallLanguage(cli::Language::Czech);
}

// Two entries of one minute: two names, and each marked on the heat map in
// its curve's colour.
TEST(JournalWindowPicks, AreLabelledApartAndMarkedOnTheHeatMap) {
    SmallJournal j;
    const std::int64_t t0 = *journal::ParseTime("2026-12-25T05:06:00");
    j.Write({ToneEntry("1", t0 + 7000, 300.0), ToneEntry("1", t0 + 19000, 400.0),
             ToneEntry("1", t0 + 31000, 500.0)});
    auto w = Show(j.path, QStringLiteral("1"));
    ASSERT_TRUE(w->pickNearest(0, t0 + 7000));
    ASSERT_TRUE(w->pickNearest(0, t0 + 19000));
    QCustomPlot* spectra = w->spectraPlot();
    ASSERT_GE(spectra->graphCount(), 2);
    EXPECT_NE(spectra->graph(0)->name(), spectra->graph(1)->name());
    EXPECT_TRUE(spectra->graph(0)->name().contains(QStringLiteral("05:06:07")));
    EXPECT_TRUE(spectra->graph(1)->name().contains(QStringLiteral("05:06:19")));
    QCustomPlot* heat = w->heatPlot();
    for (int g = 0; g < 2; ++g) {
        const double at = (t0 + (g == 0 ? 7000 : 19000)) / 1000.0;
        bool marked = false;
        for (int i = 0; i < heat->itemCount(); ++i)
            if (auto* line = qobject_cast<QCPItemLine*>(heat->item(i)))
                marked = marked || (line->start->key() == at &&
                                    line->pen().color() == spectra->graph(g)->pen().color());
        EXPECT_TRUE(marked) << g;
    }
}

// Two colonies or ten, with their references: each legend lies beside its
// plot and inside the picture, on screen and as the PDF lays it out.
TEST(JournalWindowLegends, NeverCoverThePlotNorRunPastIt) {
    SmallJournal j;
    std::vector<journal::Entry> entries;
    const std::int64_t t0 = *journal::ParseTime("2026-05-01");
    QStringList colonies;
    for (int c = 1; c <= 10; ++c) {
        const std::string name = std::to_string(c);
        colonies << QString::fromStdString(name);
        for (int i = 0; i < 8; ++i)
            entries.push_back(ToneEntry(name, t0 + i * kSpacingMs, 300.0 + 10 * c));
        entries.push_back(Reference(name, t0 + 9 * kSpacingMs, 250.0));
    }
    j.Write(entries);
    auto w = Show(j.path, QStringLiteral("1"));
    for (const int n : {2, 10}) {
        w->selectColonies(colonies.mid(0, n));
        EXPECT_TRUE(w->waitForJournal());
        for (int i = 0; i < 6; ++i)
            w->pickNearest(i % n, t0 + i * kSpacingMs);
        for (QCustomPlot* plot : {w->spectraPlot(), w->trendsPlot()}) {
            for (const bool pdf : {false, true}) {
                SCOPED_TRACE(plot->objectName().toStdString() + (pdf ? " pdf " : " screen ") +
                             std::to_string(n));
                if (pdf) {
                    ASSERT_TRUE(JournalWindow::savePlot(
                        plot, j.dir.filePath(plot->objectName() + QStringLiteral(".pdf"))));
                } else {
                    plot->replot();
                }
                const QRect picture = plot->viewport();
                const QRect curves = plot->axisRect()->rect();
                ASSERT_GT(plot->legend->itemCount(), n);
                EXPECT_FALSE(plot->legend->outerRect().intersects(curves));
                for (int i = 0; i < plot->legend->itemCount(); ++i) {
                    if (!plot->legend->item(i)) continue; // an empty cell of the last column
                    const QRect item = plot->legend->item(i)->outerRect();
                    EXPECT_TRUE(picture.contains(item)) << i;
                    EXPECT_FALSE(item.intersects(curves)) << i;
                }
                EXPECT_GT(curves.width(), picture.width() / 3);
            }
        }
    }
}

// Made wider (maximised, say), the window reads its heat maps again in as
// many columns as the plot now has pixels across; made narrower, it keeps
// what it has.
TEST(JournalWindowWidth, AWiderWindowReadsItsHeatMapsInMoreColumns) {
    SmallJournal journal;
    std::vector<journal::Entry> entries;
    const std::int64_t start = *journal::ParseTime("2026-05-01");
    for (int i = 0; i < 3 * 1440; ++i) // every minute: more entries than any plot has pixels
        entries.push_back(ToneEntry("1", start + i * 60'000, 300.0, static_cast<std::uint64_t>(i)));
    journal.Write(entries);
    auto window = std::make_unique<JournalWindow>(journal.path, QStringLiteral("1"));
    window->resize(700, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(window->waitForJournal());
    ASSERT_EQ(window->heatMapCount(), 1);
    const int narrow = window->grid(0).columns;
    EXPECT_NEAR(narrow, window->heatColumns(), 2);

    window->resize(1900, 800);
    QApplication::processEvents();
    ASSERT_GT(window->heatColumns(), narrow + narrow / 4);
    ASSERT_TRUE(window->waitForJournal());
    EXPECT_NEAR(window->grid(0).columns, window->heatColumns(), 2);
    const int wide = window->grid(0).columns;

    window->resize(900, 800);
    QApplication::processEvents();
    EXPECT_FALSE(window->reading());
    EXPECT_EQ(window->grid(0).columns, wide);
}

// A series with more entries than the plot has pixels keeps each pixel
// column's lowest and highest value, so the extremes of the whole still
// show; a zoom, once it rests, draws every entry of what it shows.
TEST(JournalWindowTrends, ALongSeriesKeepsItsExtremesAndAZoomEveryEntry) {
    SmallJournal journal;
    std::vector<journal::Entry> entries;
    const std::int64_t start = *journal::ParseTime("2026-05-01");
    for (int i = 0; i < 3 * 1440; ++i) // every minute, the hum wandering over 300-360 Hz
        entries.push_back(ToneEntry("1", start + i * 60'000, 300.0 + 10.0 * ((i * 7) % 13 % 7),
                                    static_cast<std::uint64_t>(i)));
    journal.Write(entries);
    auto window = Show(journal.path, QStringLiteral("1"));
    ASSERT_EQ(window->heatMapCount(), 1);
    const auto strongest = [&]() -> QCPGraph* {
        for (int i = 0; i < window->trendsPlot()->graphCount(); ++i)
            if (window->trendsPlot()->graph(i)->name() == QStringLiteral("nejsilnější maximum"))
                return window->trendsPlot()->graph(i);
        return nullptr;
    };
    std::map<std::int64_t, double> peakAt; // the strongest peak of each entry, by its time
    double lowest = 1e9, highest = -1e9;
    for (const auto& e : journal::Journal::Open(journal.path)->Entries({})) {
        const double hz = LevelsOf(e).strongestHz;
        peakAt[e.timeMs] = hz;
        lowest = std::min(lowest, hz);
        highest = std::max(highest, hz);
    }
    QCPGraph* g = strongest();
    ASSERT_NE(g, nullptr);
    EXPECT_LE(g->data()->size(), 2 * window->heatColumns() + 4);
    double shownLow = 1e9, shownHigh = -1e9;
    for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it) {
        const auto ms = static_cast<std::int64_t>(std::llround(it->key * 1000.0));
        ASSERT_EQ(peakAt.count(ms), 1u) << "a point of no entry at " << ms;
        EXPECT_EQ(it->value, peakAt[ms]);
        shownLow = std::min(shownLow, it->value);
        shownHigh = std::max(shownHigh, it->value);
    }
    EXPECT_EQ(shownLow, lowest);
    EXPECT_EQ(shownHigh, highest);

    // One hour, from 01:00: its 60 entries, each with its own value.
    const std::int64_t from = start + 3600'000, to = start + 2 * 3600'000;
    window->showTimeRange(from, to);
    ASSERT_TRUE(window->waitForJournal());
    g = strongest();
    ASSERT_NE(g, nullptr);
    int inHour = 0;
    for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it) {
        const auto ms = static_cast<std::int64_t>(std::llround(it->key * 1000.0));
        if (ms < from || ms >= to) continue;
        EXPECT_EQ(it->value, peakAt[ms]);
        ++inHour;
    }
    EXPECT_EQ(inHour, 60);
}

TEST_F(JournalWindowView, PeriodKeysAndDateFieldsAgree) {
    window = Show(data.path, QStringLiteral("1"));
    auto* period = window->findChild<QComboBox*>();
    const auto dates = window->findChildren<QDateEdit*>();
    ASSERT_EQ(dates.size(), 2);
    // On opening ("Vše"): the dates of the entries shown.
    EXPECT_EQ(period->currentText(), QStringLiteral("Vše"));
    EXPECT_EQ(dates[0]->date(), QDate(2026, 5, 1));
    EXPECT_EQ(dates[1]->date(), QDate(2026, 5, 4));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_5, Qt::ControlModifier);
    EXPECT_EQ(window->period(), Period::Dates);
    EXPECT_EQ(period->currentText(), QStringLiteral("Mezi daty"));
    QTest::keyClick(window.get(), Qt::Key_4, Qt::ControlModifier);
    EXPECT_EQ(window->period(), Period::All);
    EXPECT_EQ(period->currentText(), QStringLiteral("Vše"));
    EXPECT_TRUE(window->waitForJournal());
    EXPECT_EQ(period->currentText(), QStringLiteral("Vše"));
}

// The status line counts what the list counts, references included, and
// follows the journal as the list does.
TEST_F(JournalWindowView, TheCountIsTheListsAndFollowsTheJournal) {
    window = Show(data.path, QStringLiteral("1"));
    auto listed = [&] {
        auto* list = window->findChild<QTreeWidget*>();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == QStringLiteral("1"))
                return list->topLevelItem(i)->text(1);
        return QString();
    };
    EXPECT_EQ(listed(), QStringLiteral("289"));
    EXPECT_TRUE(window->statusText().endsWith(QStringLiteral(": 289")))
        << window->statusText().toStdString();
    auto writer = journal::Journal::Open(data.path);
    writer->Append(ToneEntry("1", data.DayMs(4), 450.0));
    writer->Append(Reference("1", data.DayMs(4) + 60'000, 250.0));
    window->poll();
    EXPECT_TRUE(window->waitForJournal());
    EXPECT_EQ(listed(), QStringLiteral("291"));
    EXPECT_TRUE(window->statusText().endsWith(QStringLiteral(": 291")))
        << window->statusText().toStdString();
}

TEST_F(JournalWindowView, AReferenceIsMarkedOnTheHeatMapAndPicked) {
    Open();
    const std::int64_t at = data.DayMs(2) + 3600'000; // the journal's reference
    QCustomPlot* heat = window->heatPlot();
    bool marked = false;
    for (int i = 0; i < heat->itemCount(); ++i)
        if (auto* line = qobject_cast<QCPItemLine*>(heat->item(i)))
            marked = marked ||
                     (line->start->key() == at / 1000.0 && line->pen().style() == Qt::DashLine);
    EXPECT_TRUE(marked);
    const QPoint on(PixelOf(Map(), at, 700.0));
    QTest::mouseMove(heat, on);
    EXPECT_TRUE(
        window->heatCursorText().contains(QStringLiteral("referenční záznam 2026-05-03 01:00:00")))
        << window->heatCursorText().toStdString();
    QTest::mouseClick(heat, Qt::LeftButton, Qt::NoModifier, on);
    const QString name = window->spectraPlot()->graph(0)->name();
    EXPECT_TRUE(name.contains(QStringLiteral("referenční 2026-05-03 01:00:00")))
        << name.toStdString();
}

// What the axes say: the colony apart from the frequency, and what the dB
// are relative to.
TEST_F(JournalWindowView, AxesSayWhatTheyShow) {
    Open();
    window->selectColonies({QStringLiteral("1"), QStringLiteral("2")});
    EXPECT_TRUE(window->waitForJournal());
    const QString hz = Map(1)->axis(QCPAxis::atLeft)->label();
    EXPECT_EQ(hz, QStringLiteral("včelstvo 2\nf [Hz]"));
    for (QCPAxis* level : {window->spectraPlot()->yAxis, window->trendsPlot()->yAxis})
        EXPECT_TRUE(level->label().contains(QStringLiteral("dB vůči velikosti 1")))
            << level->label().toStdString();
    bool scale = false;
    for (int i = 0; i < window->heatPlot()->plotLayout()->elementCount(); ++i)
        if (auto* s = qobject_cast<QCPColorScale*>(window->heatPlot()->plotLayout()->elementAt(i)))
            scale = s->axis()->label().contains(QStringLiteral("dB vůči velikosti 1"));
    EXPECT_TRUE(scale);
}

// Frequencies in true hertz from the measured rate; a scale neither
// measured nor calibrated is said to be so.
TEST(JournalWindowScale, TrueHertzAndUncalibratedSaidSo) {
    SmallJournal j;
    const std::int64_t t0 = *journal::ParseTime("2026-05-01");
    journal::Entry measured = ToneEntry("1", t0, 300.0);
    measured.sampleRate = 2048 * 6.0; // HzPerBin says 5: the rate is what was measured
    journal::Entry bins = ToneEntry("2", t0, 300.0);
    bins.sampleRate = 0.0;
    bins.hzPerBin = 1.0;
    j.Write({measured, bins});
    auto w = Show(j.path, QStringLiteral("1"));
    QCPGraph* g = w->spectraPlot()->graph(0);
    EXPECT_EQ(g->data()->at(0)->key, journal::kFirstBin * 6.0);
    EXPECT_FALSE(g->name().contains(QStringLiteral("bez kalibrace")));
    w->selectColonies({QStringLiteral("2")});
    EXPECT_TRUE(w->waitForJournal());
    EXPECT_TRUE(w->spectraPlot()->graph(0)->name().contains(QStringLiteral("bez kalibrace")))
        << w->spectraPlot()->graph(0)->name().toStdString();
    EXPECT_TRUE(w->heatPlot()
                    ->axisRect()
                    ->axis(QCPAxis::atLeft)
                    ->label()
                    .contains(QStringLiteral("bez kalibrace")));
}

// Answers the next file dialog with `name` typed into it and Return, and
// closes any warning that follows, for as long as `owner` lives; a dialog
// still open after some seconds is cancelled, so that none hangs the test.
void TypeIntoFileDialog(QObject* owner, const QString& name) {
    auto* timer = new QTimer(owner);
    auto answered = std::make_shared<QPointer<QFileDialog>>();
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [name, answered, tries] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            box->reject();
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        auto* edit =
            dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!edit || (*tries > 0 && dialog != *answered)) return;
        *answered = dialog;
        if (++*tries > 200) {
            dialog->reject();
            return;
        }
        if (edit->text() != name) edit->setText(name);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    timer->start(50);
}

TEST_F(JournalWindowView, ExportsGetTheirSuffixAndATitle) {
    Open();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const QString csv = data.dir.filePath(QStringLiteral("export"));
    TypeIntoFileDialog(window.get(), csv);
    QTest::keyClick(window.get(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(QFile::exists(csv + QStringLiteral(".csv")));
    EXPECT_FALSE(QFile::exists(csv));
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const QString picture = data.dir.filePath(QStringLiteral("heat"));
    TypeIntoFileDialog(window.get(), picture);
    QTest::keyClick(window.get(), Qt::Key_H, Qt::ControlModifier);
    EXPECT_TRUE(QFile::exists(picture + QStringLiteral(".png")))
        << window->statusText().toStdString();

    // The picture says what it is, whose and when.
    const QString title = window->plotTitle(window->trendsPlot());
    EXPECT_EQ(title,
              QStringLiteral("Trendy – včelstvo 1 – 2026-05-01 00:00 až 2026-05-05 00:00 (UTC)"));
    const QString svg = data.dir.filePath(QStringLiteral("trends.svg"));
    ASSERT_TRUE(window->exportPlot(window->trendsPlot(), svg));
    QFile f(svg);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Trendy – včelstvo 1 – 2026-05-01"))) << text.size();
    // The window itself shows no title: the plot is as it was.
    EXPECT_EQ(window->trendsPlot()->plotLayout()->rowCount(), 1);
}

} // namespace

namespace {

// Qt's own chatter ("QStandardPaths: XDG_RUNTIME_DIR not set", the platform
// plugin's) stays off the user's terminal unless HIVE_DEBUG asks for it.
TEST(JournalCommandTerminal, QtsOwnLoggingOnlyWhenAskedFor) {
    ToneJournal data;
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "HIVE_DEBUG=1" : "plain");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
        env.remove(QStringLiteral("HIVE_DEBUG"));
        if (debug) env.insert(QStringLiteral("HIVE_DEBUG"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(HIVE_ANALYZER_BINARY),
                {QStringLiteral("journal"), QStringLiteral("--data-dir"), data.dir.path()});
        ASSERT_TRUE(p.waitForStarted(5000));
        // Asked for, Qt's chatter comes at start-up, however slow the machine;
        // not asked for, three seconds of a running window print nothing.
        QByteArray err;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(debug ? 30 : 3);
        while (std::chrono::steady_clock::now() < until &&
               !(debug && err.contains("QStandardPaths"))) {
            EXPECT_FALSE(p.waitForFinished(100));
            err += p.readAllStandardError();
        }
        p.terminate();
        ASSERT_TRUE(p.waitForFinished(5000));
        err += p.readAllStandardError();
        EXPECT_EQ(err.contains("QStandardPaths"), debug) << err.toStdString();
        if (!debug) {
            EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        }
    }
}

} // namespace

namespace {

// A journal's failure in SQLite's or libpq's own words, inside a sentence of
// ours that says what to do.
TEST(JournalFailureText, SaysWhatToDo) {
    using journal::Error;
    struct Case {
        Error::Reason reason;
        const char* czech;
    };
    const Case cases[] = {
        {Error::Reason::Other, "zkontrolujte cestu k deníku"},
        {Error::Reason::ReadOnly, "zkontrolujte práva"},
        {Error::Reason::Connection, "zkontrolujte, že databázový server běží"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.czech);
        const Error e(c.reason, Error::Action::Read, Error::Fact::None, "/x/journal.sqlite",
                      "unable to open database file");
        const QString text = journaltext::ErrorText(e);
        EXPECT_TRUE(text.contains(QStringLiteral("unable to open database file")));
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.czech))) << text.toStdString();
    }
}

} // namespace
